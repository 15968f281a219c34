// The main window's start-up around the configuration program: the program
// runs first with the frame hidden, the rest of the start follows its end,
// and a start without a capture device hands over to it and closes.
#include <cerrno>
#include <cstring>

#include "platform/gui/child_exit_watcher.h"
#include "platform/gui/message_box.h"
#include "platform/proc/process.h"
#include "recorder/app/CMainFrmVantor.h"
#include "recorder/app/RecorderCommands.h"

void CMainFrmVantor::SystemStart() {
    Log(" * System Start", 1);
    if (RunConfigurationProgram(true)) return;  // goes on in OnConfigurationProgramEnded
    ContinueSystemStart();
}

bool CMainFrmVantor::RunConfigurationProgram(bool wait) {
    const std::string path = SuiteProgramPath("Quillop");
    auto child = std::make_unique<plat::proc::ChildProcess>();
    if (!child->Start(path, {})) {
        // The recorder goes on without it.
        LogError(" * RunConfigurationProgram, cannot start " + path + ": " + std::strerror(errno));
        return false;
    }
    if (!wait) {
        // A program of its own: it keeps running after the recorder ends.
        std::erase_if(startedPrograms_, [](const auto& started) { return !started->IsRunning(); });
        startedPrograms_.push_back(std::move(child));
        return true;
    }
    Log(" * RunConfigurationProgram, waiting for " + path);
    configurationProgram_ = std::move(child);
    hide();
    // The GUI thread goes on turning: the end arrives as a message.
    configurationWatch_ = std::make_unique<plat::gui::ChildExitWatcher>(configurationProgram_.get(), [this] {
        plat::msg::PostMessage(Target(), frame_msg::kConfigurationProgramEnded, 0, 0);
    });
    return true;
}

intptr_t CMainFrmVantor::OnConfigurationProgramEnded() {
    // A close has already ended the wait.
    if (!configurationProgram_ || closing_) return 0;
    configurationProgram_->Wait(0);
    Log(" * RunConfigurationProgram, the configuration program ended with " +
        std::to_string(configurationProgram_->ExitCode()));
    EndConfigurationWatch();
    configurationProgram_.reset();
    ContinueSystemStart();
    return 0;
}

void CMainFrmVantor::EndConfigurationWatch() { configurationWatch_.reset(); }

void CMainFrmVantor::StopWaitingForConfigurationProgram() {
    if (!configurationProgram_) return;
    EndConfigurationWatch();
    // The user may be changing settings in it: it keeps running as a program
    // of its own and the recorder does not start.
    Log(" * OnClose, the configuration program keeps running; the start-up ends");
    startedPrograms_.push_back(std::move(configurationProgram_));
}

void CMainFrmVantor::EndStartWithoutDevice() {
    LogError(" * SystemStart, no audio capture device selected");
    plat::gui::MessageBox(this, kNoDeviceText);
    if (closing_) return;
    RunConfigurationProgram(false);
    // The close tells the other programs that the recorder has stopped.
    CloseWithoutQuestion();
}
