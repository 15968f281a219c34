// The main window's close: a recording still running stops first; then the
// session's services end on the close worker (network services, the
// captured-audio worker, the session with its engine thread, device and
// recorders, the engine), the other programs are told, and the
// speech-recognition programs are ended, side by side, on the worker too.
// The GUI thread only starts each step and takes its end as a message: the
// window keeps answering, showing that it is closing, while a device or a
// disk takes its time.
#include <signal.h>

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QTimer>
#include <algorithm>
#include <chrono>

#include "CommonLibrary/BackgroundOperation.h"
#include "platform/bus/suite_messages.h"
#include "platform/gui/message_box.h"
#include "recorder/app/CMainFrmVantor.h"
#include "recorder/app/FrameLiveState.h"
#include "recorder/app/FrameRemoteConfigurationHost.h"
#include "recorder/app/RecorderSessionCommands.h"
#include "recorder/app/VideoDisplayWindow.h"
#include "recorder/engine/session/RecordingSession.h"
#include "recorder/engine/virtual/HeadlessRecorderApplication.h"
#include "recorder/network/RecorderNetworkServices.h"

namespace {

uint32_t ServicesEndedMessage() { return plat::msg::RegisterMessage("Ostravel Close Services Ended"); }
uint32_t ProgramsEndedMessage() { return plat::msg::RegisterMessage("Ostravel Close Programs Ended"); }

using ChildProcesses = std::vector<std::unique_ptr<plat::proc::ChildProcess>>;

// Side by side: every program is asked to end at once, and all share one
// grace period before those still running are killed.
void EndChildProcesses(ChildProcesses& processes) {
    constexpr int kGraceMs = 1000;
    for (auto& process : processes)
        if (process->IsRunning()) ::kill(process->Pid(), SIGTERM);  // not reaped: the pid is its own
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGraceMs);
    for (auto& process : processes) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        process->Terminate(static_cast<int>(std::max<int64_t>(0, left.count())));
    }
    processes.clear();
}

}  // namespace

// What the teardown ends, taken out of the frame on the GUI thread. The
// captured-audio state and the configuration host stay the frame's until the
// session is gone: the capture thread pushes into the one, and an open still
// running on the engine thread saves the configuration through the other.
struct CMainFrmVantor::ServicesToEnd {
    std::unique_ptr<RecorderNetworkServices> network;
    FrameLiveState* live = nullptr;
    std::unique_ptr<RecordingSession> session;
    std::unique_ptr<HeadlessRecorderApplication> engine;

    // The network services first (their threads are joined; they call the
    // configuration host until then), then the worker that reads the
    // session, then the session, which stops its threads and closes the
    // device before the recorders go; the engine last.
    void End() {
        if (network) network->Stop();
        network.reset();
        if (live) {
            live->stop.Set();
            if (live->worker.Joinable()) live->worker.Join();
        }
        session.reset();
        engine.reset();
    }
};

void CMainFrmVantor::RegisterCloseMessages() {
    target_.On(ServicesEndedMessage(),
               [this](plat::msg::WParam, plat::msg::LParam, plat::msg::Payload&) { return OnServicesEnded(); });
    target_.On(ProgramsEndedMessage(),
               [this](plat::msg::WParam, plat::msg::LParam, plat::msg::Payload&) { return OnProgramsEnded(); });
}

void CMainFrmVantor::CloseWithoutQuestion() {
    askBeforeClose_ = false;
    close();
}

void CMainFrmVantor::closeEvent(QCloseEvent* event) {
    if (closed_) {
        event->accept();
        return;
    }
    // The close is under way: the window goes when it has ended.
    if (closing_) {
        event->ignore();
        return;
    }
    if (askBeforeClose_ && IsAnyRecording()) {
        // Enter keeps the hearing recording: stopping takes Yes itself.
        const int answer = plat::gui::MessageBox(
            this, "A Recording is still in progress, do you want to stop recording and exit?", "",
            plat::gui::Buttons::YesNo, plat::gui::Icon::Question, plat::gui::kIdNo);
        if (answer != plat::gui::kIdYes) {
            event->ignore();
            return;
        }
    }
    LogDiagnostic(" * OnClose");
    StopWaitingForConfigurationProgram();
    // The recording stops first and the close comes back when every file is
    // complete; otherwise the teardown starts and the close ends from its
    // end message.
    event->ignore();
    SystemStop();
}

bool CMainFrmVantor::SystemStop() {
    if (session_) {
        const auto state = session_->GetStatus().state;
        if (state == RecordingSessionStatus::State::Recording) {
            if (session_->RequestStop(Target(), plat::msg::RegisterMessage(kSessionStoppedMessage))) {
                closeAfterStop_ = true;
                return false;
            }
        }
        if (state == RecordingSessionStatus::State::Stopping) {
            closeAfterStop_ = true;
            return false;
        }
    }
    closing_ = true;
    askBeforeClose_ = true;
    ShowClosingNotice();
    auto services = TakeServices();
    if (!closeWork_) closeWork_ = std::make_unique<BackgroundOperation>();
    if (!closeWork_->Start("Core_Close", Target(), ServicesEndedMessage(), [services] { services->End(); })) {
        LogError(" * OnClose, no close thread: the services end on the window's thread");
        services->End();
        OnServicesEnded();
    }
    return true;
}

std::shared_ptr<CMainFrmVantor::ServicesToEnd> CMainFrmVantor::TakeServices() {
    if (guiUpdateTimer_ && guiUpdateTimer_->isActive()) {
        guiUpdateTimer_->stop();
        Log(" * SystemStop, GUI update stopped");
    }
    // The status box keeps what it showed last: the device is still closing.
    if (statusBox_) {
        const StatusBox_CWnd::CaptureStatus last = GetCaptureStatus();
        statusBox_->SetStatusSource([last] { return last; });
    }
    auto services = std::make_shared<ServicesToEnd>();
    services->network = std::move(netServices_);
    services->live = live_.get();
    services->session = std::move(session_);
    services->engine = std::move(engineApp_);
    sessionOpen_ = false;
    return services;
}

void CMainFrmVantor::EndTakenServices() {
    live_.reset();
    netHost_.reset();
}

void CMainFrmVantor::TearDownServices() {
    TakeServices()->End();
    EndTakenServices();
}

intptr_t CMainFrmVantor::OnServicesEnded() {
    if (closeWork_) closeWork_->Finish();
    EndTakenServices();
    // A window closed before its bus was connected still says it stopped.
    if (!bus_) bus_ = std::make_unique<plat::bus::SuiteBus>();
    if (!bus_->Broadcast(plat::bus::kRecorderStopped)) LogError(" * OnClose, " + bus_->LastError());
    auto programs = std::make_shared<ChildProcesses>(asrProcesses_.TakeAll());
    if (programs->empty()) return OnProgramsEnded();
    if (!closeWork_ || !closeWork_->Start("Core_CloseAsr", Target(), ProgramsEndedMessage(),
                                          [programs] { EndChildProcesses(*programs); })) {
        EndChildProcesses(*programs);
        return OnProgramsEnded();
    }
    return 0;
}

intptr_t CMainFrmVantor::OnProgramsEnded() {
    if (closeWork_) closeWork_->Finish();
    if (closed_) return 0;
    closed_ = true;
    if (closingNotice_) closingNotice_->hide();
    if (videoWindow_) videoWindow_->close();
    close();
    if (onClosed_) onClosed_();
    return 0;
}

void CMainFrmVantor::EndServicesNow() {
    // A close under way ends first: its worker is joined, never left behind.
    if (closeWork_) closeWork_->Wait();
    TearDownServices();
    ChildProcesses programs = asrProcesses_.TakeAll();
    EndChildProcesses(programs);
}

void CMainFrmVantor::ShowClosingNotice() {
    // Nothing more is asked of the recorder; the window says why it waits.
    menuBar()->setEnabled(false);
    if (client_) client_->setEnabled(false);
    if (!closingNotice_) {
        closingNotice_ = new QLabel(QString::fromLatin1(kClosingText), this);
        closingNotice_->setObjectName("closingNotice");
        closingNotice_->setAlignment(Qt::AlignCenter);
        closingNotice_->setStyleSheet(
            "QLabel { background: #fff6c8; color: #000000; border: 1px solid #8a6d00; padding: 10px 24px; "
            "font-weight: bold; }");
    }
    closingNotice_->adjustSize();
    const QRect area = client_ ? client_->geometry() : rect();
    closingNotice_->move(area.center() - closingNotice_->rect().center());
    closingNotice_->raise();
    closingNotice_->show();
}
