#pragma once

// Quillop: the capture-device configuration program. Runs "Record Session
// Settings" over CoreRecorderConfig.xml in the settings folder and ends with
// it; no arguments are read. Exit code: 0 after a confirmed save or Cancel,
// 1 when the settings could not be saved.
class CQuillopApp {
public:
    int Run(int argc, char** argv);
};
