// Carrowin: installs the suite's newest signed release from the object
// store, then starts Hestler. It has no window and ends once Hestler runs.
// What it does goes to standard output and into its log; a failed update
// check is said once more on standard error, before Hestler starts.
#include <iostream>

#include "CommonLibrary/CommandHelp.h"
#include "platform/fs/fs.h"
#include "utilities/carrowin/Carrowin.help.h"
#include "utilities/carrowin/CarrowinLauncher.h"
#include "utilities/carrowin/LauncherLog.h"

int main(int argc, char** argv) {
    if (const auto status = AnswerHelp(argc, argv, kProgramHelp)) return *status;
    const std::string settings = plat::fs::SettingsFolder();
    LauncherPaths paths;
    if (!settings.empty()) {
        paths.settingsFile = settings + "/settings.ini";
        paths.updateFolder = settings + "/Updates";
    }
    paths.programFolder = plat::fs::ProgramFolder();
    LauncherLog log(std::cout);
    return RunLauncher(paths, log.Stream(), std::cerr);
}
