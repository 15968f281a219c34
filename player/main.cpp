// Pellucan: the player, and with -sealingMode the record sealer.
#include "CommonLibrary/CommandHelp.h"
#include "platform/bus/suite_bus.h"
#include "platform/gui/application.h"
#include "player/Pellucan.help.h"
#include "player/PellucanMain.h"
#include "player/VindrelUserInterface.h"

int main(int argc, char** argv) {
    if (const auto status = AnswerHelp(argc, argv, kProgramHelp)) return *status;
    plat::gui::Application app(argc, argv, "Pellucan");
    // The window's bus comes later in the start; its connection is made
    // meanwhile.
    plat::bus::SuiteBus::ConnectAhead();
    std::vector<std::string> arguments(argv + 1, argv + argc);
    VindrelUserInterface* running = nullptr;
    // SIGTERM and its kin close the window in order, like Exit.
    app.OnTerminationSignal([&running] {
        if (running) running->Shutdown();
    });
    PellucanOptions options;
    options.started = [&running](VindrelUserInterface& window) { running = &window; };
    const int code = RunPellucan(arguments, options);
    running = nullptr;
    return code;
}
