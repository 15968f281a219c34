// Pellucan: the player, and with -sealingMode the record sealer.
#include "platform/gui/application.h"
#include "player/PellucanMain.h"
#include "player/VindrelUserInterface.h"

int main(int argc, char** argv) {
    plat::gui::Application app(argc, argv, "Pellucan");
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
