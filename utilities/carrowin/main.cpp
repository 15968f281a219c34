// Carrowin: installs the suite's newest signed release from the object
// store, then starts Hestler. It has no window and ends once Hestler runs.
#include <iostream>

#include "platform/fs/fs.h"
#include "utilities/carrowin/CarrowinLauncher.h"

int main() {
    const std::string settings = plat::fs::SettingsFolder();
    LauncherPaths paths;
    if (!settings.empty()) {
        paths.settingsFile = settings + "/settings.ini";
        paths.updateFolder = settings + "/Updates";
    }
    paths.programFolder = plat::fs::ProgramFolder();
    return RunLauncher(paths, std::cout);
}
