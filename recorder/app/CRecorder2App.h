#pragma once
#include <memory>
#include <string>
#include <vector>

#include "CommonLibrary/IAmLoggable.h"
#include "CommonLibrary/PlainTextLogWriter.h"
#include "CommonLibrary/RecorderInstances.h"
#include "CommonLibrary/chxWinApp.h"

class CMainFrmVantor;
namespace plat::gui {
class Application;
}

// The recorder program's application object: starts the process logger,
// checks the instance limit, reads the command line ("<root>~<job>") and
// creates and shows the main window; ExitInstance deletes it.
class CRecorder2App : public chxWinApp, public IAmLoggable {
public:
    // What a third recorder says before it ends (kMaxRunningRecorders).
    static constexpr const char* kTooManyRecordersText =
        "The recorder cannot start: two recorders are already running, and no more than two may run at once.\n"
        "Close one of them, then start the recorder again.";
    // The exit code of a start that was refused.
    static constexpr int kRefusedStartExitCode = 1;

    CRecorder2App();
    ~CRecorder2App() override;

    // Makes the Qt application, runs InitInstance, the event loop and
    // ExitInstance; the program's exit code.
    int Run(int argc, char** argv);

    bool InitInstance() override;
    int ExitInstance() override;
    // The About command: the modal About box.
    void OnAppAbout();

    CMainFrmVantor* GetMainWindow() const { return mainWindow_.get(); }
    IAmLoggable* GetProcessLogger() const { return logger_.get(); }

private:
    std::vector<std::string> arguments_;
    PlainTextLogWriter logWriter_;
    std::unique_ptr<IAmLoggable> logger_;
    // This recorder's place among those running (taken by InitInstance).
    RecorderInstanceSlot instance_;
    std::unique_ptr<CMainFrmVantor> mainWindow_;
    std::unique_ptr<plat::gui::Application> app_;
};
