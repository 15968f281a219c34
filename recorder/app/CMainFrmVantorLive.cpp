// What the running recorder shows: captured audio counted and metered off
// the GUI thread, the panel's meters, clock and record button, the status
// box of the open capture device and the live video window.
#include <QTimer>
#include <algorithm>

#include "platform/fmt/c_format.h"
#include "platform/time/clock.h"
#include "platform/time/engine_clock.h"
#include "recorder/app/CMainFrmVantor.h"
#include "recorder/app/FrameLiveState.h"
#include "recorder/app/GUI_VirtualRecorder_CWnd.h"
#include "recorder/app/VideoDisplayWindow.h"
#include "recorder/engine/CQAudioElement.h"
#include "recorder/engine/session/RecordingSession.h"
#include "recorder/engine/virtual/HeadlessRecorderApplication.h"

namespace {
using plat::msg::LParam;
using plat::msg::Payload;
using plat::msg::WParam;

// The worker's wake when nothing was captured, as the recorder always had.
constexpr int kQueueWakeMs = 1000;

uint32_t LevelsMessage() { return plat::msg::RegisterMessage("Ostravel Live Levels"); }

// The engine measures in thousandths of full scale; the meters show percent.
std::vector<double> MeterPercent(std::vector<double> levels) {
    for (double& level : levels) level /= 10.0;
    return levels;
}
}  // namespace

bool CMainFrmVantor::OnCapturedAudio(CQAudioElement* element, void* user) {
    auto* frame = static_cast<CMainFrmVantor*>(user);
    if (!frame || !element || !frame->live_) return true;
    // Capture thread: a count, and a wake of the worker when the meters are
    // due (the engine keeps the levels of the last block), nothing more.
    FrameLiveState& live = *frame->live_;
    live.samplesPerBlock.store(element->GetFilledBytes() / 2);
    if (live.blocks.fetch_add(1) == 0) {
        live.firstBlockTime.store(element->GetStartTime());
        live.firstBlockBytes.store(element->GetFilledBytes());
    }
    // At most once per meter update of the GUI thread.
    constexpr int64_t kLevelsIntervalNs = int64_t{kGuiUpdateIntervalMs} * 1'000'000;
    const int64_t now = plat::PerformanceCounter();
    if (now - live.lastWakeNs.load() >= kLevelsIntervalNs) {
        live.lastWakeNs.store(now);
        live.audioTrigger.Set();
    }
    return true;
}

void CMainFrmVantor::StartLiveRouting() {
    // Before the session opens, so that no capture thread calls the tap yet.
    live_ = std::make_unique<FrameLiveState>();
    live_->session = session_.get();
    live_->recorders = std::max<int32_t>(1, static_cast<int32_t>(recorderPanels_.size()));
    target_.On(LevelsMessage(), [this](WParam, LParam, Payload& payload) { return OnLevelsPosted(payload); });
    if (!live_->worker.Start("Core_AudioCaptureQueue", [this] { AudioQueueProc(); }))
        LogError("***ERROR - CMainFrmVantor::SystemStart(), the captured-audio thread did not start");
    if (!guiUpdateTimer_) {
        guiUpdateTimer_ = new QTimer(this);
        guiUpdateTimer_->setObjectName("GUI Updating Proc");
        guiUpdateTimer_->setInterval(kGuiUpdateIntervalMs);
        QObject::connect(guiUpdateTimer_, &QTimer::timeout, this, [this] { GuiUpdateProc(); });
    }
    guiUpdateTimer_->start();
}

void CMainFrmVantor::StopLiveRouting() {
    if (guiUpdateTimer_ && guiUpdateTimer_->isActive()) {
        guiUpdateTimer_->stop();
        Log(" * SystemStop, GUI update stopped");
    }
    if (!live_) return;
    live_->stop.Set();
    if (live_->worker.Joinable()) live_->worker.Join();
}

void CMainFrmVantor::AudioQueueProc() {
    FrameLiveState& live = *live_;
    for (;;) {
        const int woken = plat::WaitAny({&live.stop, &live.audioTrigger}, kQueueWakeMs);
        if (woken == 0) return;
        if (woken == 1) PostLevels();
    }
}

// The worker thread: tells the first block once, and hands the recorders'
// channel levels, as the engine measured the last block, to the GUI thread.
void CMainFrmVantor::PostLevels() {
    FrameLiveState& live = *live_;
    if (!live.firstAudioLogged) {
        live.firstAudioLogged = true;
        Log(plat::Format(" * ProcessAudioInQueue, first audio received. timestamp=%.3f, bytesPerBuffer=%d",
                         live.firstBlockTime.load(), live.firstBlockBytes.load()));
    }
    if (!live.session || live.levelsPending.exchange(true)) return;
    auto levels = std::make_unique<std::vector<std::vector<double>>>();
    for (int32_t r = 0; r < live.recorders; ++r) levels->push_back(MeterPercent(live.session->GetRecorderLevels(r)));
    if (!plat::msg::PostMessage(Target(), LevelsMessage(), 0, 0, Payload::Of(std::move(levels))))
        live.levelsPending.store(false);
}

intptr_t CMainFrmVantor::OnLevelsPosted(Payload& payload) {
    if (live_) live_->levelsPending.store(false);
    if (const auto* levels = payload.As<std::vector<std::vector<double>>>()) panelLevels_ = *levels;
    return 0;
}

void CMainFrmVantor::GuiUpdateProc() {
    ++guiUpdates_;
    if (recorderPanels_.empty()) return;
    // Every tick the meters take the levels again: they fall smoothly
    // between blocks.
    for (size_t r = 0; r < recorderPanels_.size(); ++r) {
        if (r < panelLevels_.size() && !panelLevels_[r].empty())
            recorderPanels_[r]->SetLevels(panelLevels_[r].data(), static_cast<int>(panelLevels_[r].size()));
        recorderPanels_[r]->RefreshClockIfDue();
    }
    // The time of the latest encoded audio, for the video window's overlay.
    if (engineApp_ && videoWindow_) videoWindow_->SetAudioTimestamp(engineApp_->GetLatestAudioTime());
    if (guiUpdates_ % (1000 / kGuiUpdateIntervalMs) != 1) return;

    // About once a second.
    if (session_) {
        for (size_t r = 0; r < recorderPanels_.size(); ++r) {
            CRecorderStatus status;
            if (session_->GetRecorderStatus(static_cast<int32_t>(r), &status))
                recorderPanels_[r]->StoreRecorderStatus(status);
        }
        // The buttons show stop while the recorders record, however the
        // recording was started or stopped.
        const RecordingSessionStatus snapshot = session_->GetStatus();
        const bool recording = snapshot.state == RecordingSessionStatus::State::Recording;
        for (GUI_VirtualRecorder_CWnd* panel : recorderPanels_) panel->SetRecordButtonActive(recording);
        if (recording && !panelShowsRecording_) ShowAnnotationsWindow(true);
        panelShowsRecording_ = recording;
        // Nothing is captured outside a recording: the meters fall to rest.
        if (!recording)
            for (std::vector<double>& levels : panelLevels_) std::fill(levels.begin(), levels.end(), 0.0);
        ShowLostAudio(snapshot);
    }
    if (statusBox_ && statusBox_->isVisible()) statusBox_->update();
}

const std::vector<double>& CMainFrmVantor::GetPanelLevels(size_t r) const {
    static const std::vector<double> kNone;
    return r < panelLevels_.size() ? panelLevels_[r] : kNone;
}

uint64_t CMainFrmVantor::GetCapturedBlockCount() const { return live_ ? live_->blocks.load() : 0; }

uint64_t CMainFrmVantor::GetGuiUpdateCount() const { return guiUpdates_; }

StatusBox_CWnd::CaptureStatus CMainFrmVantor::GetCaptureStatus() {
    StatusBox_CWnd::CaptureStatus s;
    s.kind = config_.InputDeviceType;
    s.deviceName = config_.InputDevice;
    if (!session_) return s;
    const RecordingSessionStatus status = session_->GetStatus();
    s.opened = sessionOpen_ && status.state != RecordingSessionStatus::State::Closed;
    if (!status.device.empty()) s.deviceName = status.device;
    s.inputChannels = status.inputs;
    s.samplesPerSecond = status.rate;
    if (live_) {
        s.blocksReceived = static_cast<int>(live_->blocks.load());
        s.samplesPerBlock = live_->samplesPerBlock.load();
    }
    return s;
}

void CMainFrmVantor::ShowStatusBox() {
    if (!MakeStatusBox()) return;
    statusBox_->SetStatusSource([this] { return GetCaptureStatus(); });
    if (!statusBox_->isVisible()) OnToggleStatusWindow();
    statusBox_->update();
}

void CMainFrmVantor::ShowRecorderMeters() {
    if (!session_) return;
    // One meter per channel the device actually feeds, known only now.
    panelLevels_.assign(recorderPanels_.size(), {});
    for (size_t r = 0; r < recorderPanels_.size(); ++r) {
        panelLevels_[r] = MeterPercent(session_->GetRecorderLevels(static_cast<int32_t>(r)));
        recorderPanels_[r]->SetChannelCount(static_cast<int>(panelLevels_[r].size()));
        recorderPanels_[r]->SetLevels(panelLevels_[r].data(), static_cast<int>(panelLevels_[r].size()));
    }
}
