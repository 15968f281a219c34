// The main window's recordings through the day: the session opened once the
// system starts and again after every stop (each session is one open of the
// capture device, so a recess ends one and the next Record starts another),
// the record and stop commands, and what the panel and the strip under it
// show about the recordings folder and the audio a recording lost.
#include <QAction>
#include <QKeySequence>
#include <filesystem>

#include "platform/fmt/c_format.h"
#include "platform/fs/path.h"
#include "platform/gui/message_box.h"
#include "recorder/app/AnnotateDialog.h"
#include "recorder/app/AviCopyExport.h"
#include "recorder/app/CMainFrmVantor.h"
#include "recorder/app/GUI_VirtualRecorder_CWnd.h"
#include "recorder/app/LostAudioNotice.h"
#include "recorder/app/RecorderSessionCommands.h"
#include "recorder/engine/session/RecordingSession.h"
#include "recorder/engine/virtual/HeadlessRecorderApplication.h"

namespace {
using plat::msg::LParam;
using plat::msg::Payload;
using plat::msg::WParam;

uint32_t OpenedMessage() { return plat::msg::RegisterMessage(kSessionOpenedMessage); }
uint32_t StartedMessage() { return plat::msg::RegisterMessage(kSessionStartedMessage); }
uint32_t StoppedMessage() { return plat::msg::RegisterMessage(kSessionStoppedMessage); }

}  // namespace

void CMainFrmVantor::RegisterSessionMessages() {
    target_.On(OpenedMessage(), [this](WParam ok, LParam, Payload& payload) { return OnSessionOpened(ok, payload); });
    target_.On(StartedMessage(),
               [this](WParam ok, LParam, Payload& payload) { return OnSessionStarted(ok, payload); });
    target_.On(StoppedMessage(),
               [this](WParam closed, LParam, Payload& payload) { return OnSessionStopped(closed, payload); });
    commands_[cmd::kRecord] = [this] { OnRecordCommand(); };
    commands_[cmd::kStopRecording] = [this] { OnStopCommand(); };
    // Keyboard equivalents of the panel's record and stop buttons; the stop
    // asks first, as the button does.
    const std::pair<const char*, std::function<void()>> keys[] = {
        {"Ctrl+R", [this] { OnCommand(cmd::kRecord); }},
        {"Ctrl+T", [this] { OnKeyboardStop(); }},
    };
    for (const auto& [sequence, run] : keys) {
        auto* action = new QAction(this);
        action->setShortcut(QKeySequence(QString::fromLatin1(sequence)));
        QObject::connect(action, &QAction::triggered, this, run);
        addAction(action);
    }
}

void CMainFrmVantor::OpenSession() {
    // The worker that reads the session ends before the session it reads.
    StopLiveRouting();
    session_.reset();
    sessionOpen_ = false;
    if (!engineApp_) {
        // The engine's own log in a folder of the program's log folder.
        const std::string logFolder = IAmLoggable::DefaultLogFolder();
        const std::string engineLog = logFolder.empty() ? std::string() : plat::path::Join(logFolder, "engine");
        std::error_code ignored;
        if (!engineLog.empty()) std::filesystem::create_directories(engineLog, ignored);
        const std::string jobFolder = plat::path::Join(root_, jobDescription_);
        // The recorders' own entries go through the annotation window's
        // queue, behind the typed and sent ones: one journal, one order.
        engineApp_ = std::make_unique<HeadlessRecorderApplication>(
            plat::path::WithTrailingSeparator(plat::path::Join(jobFolder, "Databases")), jobDescription_, &config_,
            engineLog, annotationWindow_ ? annotationWindow_->GetQueue() : nullptr);
    }
    session_ = std::make_unique<RecordingSession>(engineApp_.get(), &config_);
    StartLiveRouting();
    session_->RequestOpen(*sessionSettings_, Target(), OpenedMessage());
}

intptr_t CMainFrmVantor::OnSessionOpened(WParam ok, Payload& payload) {
    // A close during the open has already ended the session.
    if (!session_) return 0;
    if (ok != 1) {
        const std::string* text = payload.As<std::string>();
        const std::string detail = text ? *text : std::string();
        LogError("***ERROR - CMainFrmVantor::SystemStart(), " + detail);
        std::string panelText;
        if (config_.InputDeviceType == "ASIO")
            panelText = plat::Format("ERROR: ASIO Driver '%s' Failed to open!", config_.InputDevice.c_str());
        else
            panelText = "ERROR: " + config_.InputDeviceType + " Device Failed to open!";
        SetPanelErrorText(panelText);
        ShowStatusBox();
        return 0;
    }
    sessionOpen_ = true;
    const RecordingSessionStatus status = session_->GetStatus();
    if (sessionsOpened_++ == 0) {
        Log(plat::Format("--- CMainFrmVantor::SystemStart(), driver=%s, %d inputs at %d Hz", status.device.c_str(),
                         status.inputs, status.rate));
        Log(" * SystemStart, - EXIT");
    } else {
        Log(" * OnStop, the capture device is open again; ready to record");
    }
    ShowRecordingsFolderState(status.recordingsFolderError);
    ShowRecorderMeters();
    ShowAnnotationsWindow(true);
    ShowStatusBox();
    return 0;
}

void CMainFrmVantor::ShowRecordingsFolderState(const std::string& error) {
    if (!lostAudio_) lostAudio_ = std::make_unique<LostAudioNotice>();
    // The strip under the panel says it, path and all (the panel's error
    // line is too narrow for a path).
    if (error.empty()) {
        lostAudio_->SetFolderProblem("");
    } else {
        LogError("ERROR: Nothing can be recorded: " + error);
        lostAudio_->SetFolderProblem(error);
    }
    if (session_) ShowLostAudio(session_->GetStatus());
}

void CMainFrmVantor::OnRecordCommand() {
    if (!recordingState_ || !recordingState_->HasVirtualRecorder()) {
        LogError(" * OnRecord, the recording system is not ready");
        return;
    }
    if (recordingState_->IsFirstRecorderRecording()) return;
    Log(" StartRecording, Starting recording");
    if (recordingState_->FirstRecorderChannelCount() == 0) {
        plat::gui::MessageBox(this, "ERROR: There are no channels configured for the current device.");
        return;
    }
    if (!session_ || !sessionOpen_) {
        Log(" * OnRecord, the capture device is not open yet; Record again once it is");
        return;
    }
    const auto state = session_->GetStatus().state;
    if (state != RecordingSessionStatus::State::Open) return;
    session_->RequestStart(Target(), StartedMessage());
    if (annotationWindow_) annotationWindow_->FocusSpeakerField();
}

intptr_t CMainFrmVantor::OnSessionStarted(WParam ok, Payload& payload) {
    if (!session_) return 0;
    const RecordingSessionStatus status = session_->GetStatus();
    if (ok != 1) {
        const std::string* text = payload.As<std::string>();
        LogError("ERROR: Recording failed to start: " + (text ? *text : std::string()));
        if (!status.recordingsFolderError.empty()) {
            // Nothing could be written: no recording is shown.
            ShowRecordingsFolderState(status.recordingsFolderError);
        } else {
            SetPanelErrorText("ERROR: Recording failed to start!");
        }
        return 0;
    }
    Log(" * OnRecord, recording started");
    recordingStartedAt_ = session_->GetClock().WallSeconds();
    ShowRecordingsFolderState("");
    if (lostAudio_) lostAudio_->ClearLastRecording();
    SetPanelRecordingState(true);
    return 0;
}

void CMainFrmVantor::OnStopCommand() {
    if (!session_) return;
    if (session_->RequestStop(Target(), StoppedMessage())) Log(" * OnStop, stopping the recording");
    if (annotationWindow_) annotationWindow_->FocusSpeakerField();
}

void CMainFrmVantor::OnKeyboardStop() {
    if (!session_ || session_->GetStatus().state != RecordingSessionStatus::State::Recording) return;
    QWidget* parent = recorderPanel_ ? static_cast<QWidget*>(recorderPanel_) : this;
    if (!GUI_VirtualRecorder_CWnd::AskStopRecording(parent)) {
        Log(" * OnStop, the keyboard stop was not confirmed; recording goes on");
        return;
    }
    OnStopCommand();
}

intptr_t CMainFrmVantor::OnSessionStopped(WParam closed, Payload& payload) {
    Log(closed == 1 ? " * OnStop, recording stopped, device closed"
                    : "ERROR: the capture device could not be stopped and was left open");
    ++recordingsStopped_;
    SetPanelRecordingState(false);
    if (session_) {
        // What the recording lost stays in view after the stop.
        lastStopStatus_ = std::make_unique<RecordingSessionStatus>(session_->GetStatus());
        const auto* report = payload.As<RecordingSessionStopReport>();
        const double stoppedAt = report ? report->stopInstant : session_->GetClock().WallSeconds();
        if (!lostAudio_) lostAudio_ = std::make_unique<LostAudioNotice>();
        lostAudio_->SetLastRecording(*lastStopStatus_, recordingStartedAt_, stoppedAt);
        for (const std::string& line : lostAudio_->LastRecordingLog()) LogError(" * " + line);
        ShowLostAudio(*lastStopStatus_);
    }
    if (closeAfterStop_) {
        close();
        return 0;
    }
    if (closed != 1) {
        // A device still open cannot be opened a second time.
        SetPanelErrorText("ERROR: The capture device did not close; restart the recorder to record again!");
        return 0;
    }
    // The next Record opens nothing by itself: the device opens again now,
    // ready for it.
    if (sessionSettings_ && !closing_) OpenSession();
    return 0;
}

bool CMainFrmVantor::IsAnyRecording() const {
    if (!session_) return false;
    const auto state = session_->GetStatus().state;
    return state == RecordingSessionStatus::State::Recording || state == RecordingSessionStatus::State::Stopping;
}

RecordingSessionStatus CMainFrmVantor::GetSessionStatus() const {
    return session_ ? session_->GetStatus() : RecordingSessionStatus{};
}

void CMainFrmVantor::SetPanelRecordingState(bool recording) {
    captureStatusText_ = recording ? "Recording" : "Stopped";
    for (GUI_VirtualRecorder_CWnd* panel : recorderPanels_) {
        panel->SetRecordButtonActive(recording);
        panel->update();
    }
}
