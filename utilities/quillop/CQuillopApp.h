#pragma once
#include <memory>

#include "CommonLibrary/IAmLoggable.h"
#include "CommonLibrary/PlainTextLogWriter.h"

// Quillop: the capture-device configuration program. Runs "Record Session
// Settings" over CoreRecorderConfig.xml in the settings folder and ends with
// it; no arguments are read. What the configuration's load reports goes to
// its process log ("ConfigurationSystem", files in the suite's log folder),
// not to the terminal. A session bus that does not answer within
// kSessionBusAnswerMs is left alone (the window would wait on it). Exit
// code: 0 after a confirmed save or Cancel, 1 when the settings could not
// be saved.
class CQuillopApp {
public:
    static constexpr const char* kLogName = "ConfigurationSystem";
    // How long the session bus may take to answer before the program goes on
    // without it (a loaded machine answers in milliseconds).
    static constexpr int kSessionBusAnswerMs = 5000;

    CQuillopApp() = default;
    ~CQuillopApp();
    CQuillopApp(const CQuillopApp&) = delete;
    CQuillopApp& operator=(const CQuillopApp&) = delete;
    int Run(int argc, char** argv);

private:
    PlainTextLogWriter logWriter_;
    std::unique_ptr<IAmLoggable> logger_;
};
