// The main window's start and stop of the recording system: configuration,
// the recording session and the record/stop commands.
#include <QAction>
#include <QKeySequence>
#include <filesystem>

#include "CommonLibrary/CRecorderConfig.h"
#include "CommonLibrary/ChxVirtualChannel.h"
#include "CommonLibrary/CoreRecorderConfigFile.h"
#include "CommonLibrary/FileAndFolderHelper.h"
#include "platform/fmt/c_format.h"
#include "platform/fs/path.h"
#include "platform/gui/message_box.h"
#include "platform/proc/process.h"
#include "recorder/app/CMainFrmVantor.h"
#include "recorder/app/AnnotateDialog.h"
#include "recorder/app/AviCopyExport.h"
#include "recorder/app/FrameLiveState.h"
#include "recorder/app/FrameRemoteConfigurationHost.h"
#include "recorder/app/GUI_VirtualRecorder_CWnd.h"
#include "recorder/app/RecorderSessionCommands.h"
#include "recorder/app/VideoDisplayWindow.h"
#include "recorder/engine/session/RecordingSession.h"
#include "recorder/engine/virtual/HeadlessRecorderApplication.h"

namespace {
using plat::msg::LParam;
using plat::msg::Payload;
using plat::msg::WParam;

// The engine's name for the configuration's capture device kind ("" unknown).
// "Tone" is this build's test-signal device for demonstrations and tests.
std::string EngineKind(const std::string& inputDeviceType) {
    if (inputDeviceType == "ASIO") return "asio";
    if (inputDeviceType == "WASAPI") return "wasapi";
    if (inputDeviceType == "Streaming") return "streaming";
    if (inputDeviceType == "Tone") return "tone";
    return {};
}

uint32_t OpenedMessage() { return plat::msg::RegisterMessage(kSessionOpenedMessage); }
uint32_t StartedMessage() { return plat::msg::RegisterMessage(kSessionStartedMessage); }
uint32_t StoppedMessage() { return plat::msg::RegisterMessage(kSessionStoppedMessage); }
}  // namespace

void CMainFrmVantor::RegisterSessionMessages() {
    target_.On(OpenedMessage(), [this](WParam ok, LParam, Payload& payload) { return OnSessionOpened(ok, payload); });
    target_.On(StartedMessage(),
               [this](WParam ok, LParam, Payload& payload) { return OnSessionStarted(ok, payload); });
    target_.On(StoppedMessage(), [this](WParam closed, LParam, Payload&) { return OnSessionStopped(closed); });
    commands_[cmd::kRecord] = [this] { OnRecordCommand(); };
    commands_[cmd::kStopRecording] = [this] { OnStopCommand(); };
    // Keyboard equivalents of the panel's record and stop buttons.
    for (const auto& [id, keys] : {std::pair{cmd::kRecord, "Ctrl+R"}, std::pair{cmd::kStopRecording, "Ctrl+T"}}) {
        auto* action = new QAction(this);
        action->setShortcut(QKeySequence(QString::fromLatin1(keys)));
        const int command = id;
        QObject::connect(action, &QAction::triggered, this, [this, command] { OnCommand(command); });
        addAction(action);
    }
}

bool CMainFrmVantor::LoadConfig() {
    ReadConfig();
    return SaveConfig();
}

bool CMainFrmVantor::ReadConfig() {
    const std::string path = corerecorderconfigfile::DefaultPath();
    if (path.empty()) {
        LogError("***ERROR - CMainFrmVantor::LoadConfig(), no settings folder");
        return false;
    }
    std::string setAside;
    configProblem_.clear();
    const auto result = corerecorderconfigfile::Load(path, &config_, this, &setAside, &configProblem_);
    if (result == corerecorderconfigfile::LoadResult::kSetAside)
        LogError(" * LoadConfig, " + path + " could not be read and was kept as " + setAside);
    for (const std::string& note : config_.TakeLoadNotes()) Log(" * LoadConfig, " + note);
    WriteDeviceCollections();
    ReadValuesFromRegistry();
    config_.MachineName = plat::proc::HostName();
    if (config_.GetVirtualRecorderConfigurationCount() == 0) {
        Log(" * LoadConfig, Creating default Virtual Recorder");
        auto* recorder = new CRecorderConfig();
        recorder->Location = config_.MachineName;
        recorder->AudioPath = root_;
        if (!config_.AddVirtualRecorderConfiguration(recorder)) delete recorder;
    }
    // Every recorder carries the version of the program that records with it.
    const std::string version = CFileAndFolderHelper::ReadProgramVersion();
    for (int i = 0; i < config_.GetVirtualRecorderConfigurationCount(); ++i)
        config_.GetVirtualRecorderConfiguration(i)->RecorderVersion = version;
    return result != corerecorderconfigfile::LoadResult::kFailed;
}

bool CMainFrmVantor::SaveConfig() {
    const std::string path = corerecorderconfigfile::DefaultPath();
    if (path.empty() || !corerecorderconfigfile::Save(path, &config_, this)) {
        LogError("***ERROR - CMainFrmVantor::SaveConfig(), cannot write " + path);
        return false;
    }
    // The driver reads its settings when a host loads it: they follow the file.
    WriteValuesToRegistry(config_);
    // The network services answer with what is on disk.
    if (netHost_) netHost_->Refresh();
    return true;
}

bool CMainFrmVantor::HasNoCaptureDevice() const {
    // The streaming device takes whatever connects, the tone device needs
    // no name; an empty kind is a configuration never made.
    const std::string kind = EngineKind(config_.InputDeviceType);
    return config_.InputDeviceType.empty() || (kind != "streaming" && kind != "tone" && config_.InputDevice.empty());
}

// The start once the configuration program has ended (or could not start).
void CMainFrmVantor::ContinueSystemStart() {
    // Settings that are there but cannot be read say nothing about the
    // device: the save below reports them.
    if (ReadConfig() && HasNoCaptureDevice()) {
        EndStartWithoutDevice();
        return;
    }
    const bool configSaved = SaveConfig();
    if (!recorderPanel_) CreateRecorderPanel(config_.GetVirtualRecorderConfigurationCount() > 0
                                                 ? config_.GetVirtualRecorderConfiguration(0)
                                                 : nullptr);
    recorderPanel_->SetRecordingHandlers([this](const CRecorderConfig*) { OnRecordCommand(); },
                                         [this](const CRecorderConfig*) { OnStopCommand(); });
    RecalcFrameLayout();
    if (!configSaved) {
        // Recording with a configuration that is not the one on disk would
        // leave the other programs reading a stale file.
        // Settings that could not be read are never saved over: the panel
        // says why (the defaults stay in memory only).
        SetPanelErrorText(configProblem_.empty() ? "ERROR: The recorder settings could not be saved!"
                                                 : "ERROR: " + configProblem_);
        return;
    }
    const std::string kind = EngineKind(config_.InputDeviceType);
    StartNetworkServices();
    if (kind.empty()) {
        LogError("***ERROR - CMainFrmVantor::SystemStart(), unknown capture device type '" + config_.InputDeviceType +
                 "'");
        SetPanelErrorText("ERROR: Unknown capture device type '" + config_.InputDeviceType + "'!");
        return;
    }

    RecordingSessionSettings settings;
    settings.kind = kind;
    settings.device.device = config_.InputDevice;
    settings.device.loopback = config_.LoopbackDevice;
    settings.device.rate = config_.SamplingRate > 0 ? config_.SamplingRate : 48000;
    settings.device.tone.channelCount = config_.DeviceChannelCount > 0 ? config_.DeviceChannelCount : 2;
    settings.device.tone.sampleRate = settings.device.rate;
    settings.device.tone.realTime = true;
    const std::string jobFolder = plat::path::Join(root_, jobDescription_);
    settings.recordingsRoot = RecordingsFolder();
    settings.prefix = jobDescription_;
    settings.beforeRecorders = [this](int32_t inputs, int32_t rate, std::string* error) {
        return InitVirtualRecorders(inputs, rate, error);
    };
    if (kind == "asio") Log(" * SystemStart(), Attempting to open ASIO device driver");
    if (kind == "streaming") Log(" * SystemStart(), Setting up to receive streaming audio");

    // The engine's own log beside the program's.
    const std::string engineLog = plat::path::Join(IAmLoggable::DefaultLogFolder(), "engine");
    std::error_code ignored;
    std::filesystem::create_directories(engineLog, ignored);
    // A worker left from an earlier start reads the session about to be
    // replaced: it ends first.
    StopLiveRouting();
    engineApp_ = std::make_unique<HeadlessRecorderApplication>(
        plat::path::WithTrailingSeparator(plat::path::Join(jobFolder, "Databases")), jobDescription_, &config_,
        engineLog);
    session_ = std::make_unique<RecordingSession>(engineApp_.get(), &config_);
    // What the window shows: every captured block through the frame's tap,
    // the cameras' pictures in the video window.
    StartLiveRouting();
    settings.audioTap = &CMainFrmVantor::OnCapturedAudio;
    settings.audioTapUser = this;
    settings.videoDisplay = videoWindow_;
    session_->RequestOpen(settings, Target(), OpenedMessage());
}

// Runs on the session's engine thread once the device is open, before the
// recorders are made; the GUI thread does not touch the configuration while
// an open runs.
bool CMainFrmVantor::InitVirtualRecorders(int32_t inputs, int32_t rate, std::string* error) {
    Log(plat::Format("--- CMainFrmVantor::SystemStart(), ASIO stream input channel count = %d", inputs));
    const int32_t configuredRate = config_.SamplingRate;
    if (configuredRate > 0 && configuredRate != rate)
        Log(plat::Format("--- CMainFrmVantor::SystemStart(), Configured sample rate=%d, Device default rate=%d, "
                         "resampling from the device's rate %d",
                         configuredRate, rate, rate));
    config_.DeviceChannelCount = inputs;
    for (int i = 0; i < config_.GetVirtualRecorderConfigurationCount(); ++i) {
        CRecorderConfig* recorder = config_.GetVirtualRecorderConfiguration(i);
        Log(" * InitVirtualRecorders, Initializing virtual recorder " + recorder->Location);
        // A recorder without channels records nothing: the record command
        // says so, and the configuration program is where channels are made.
        if (recorder->GetChannelCount() == 0) Log("WARNING: There are currently no channels configured!");
        if (recorder->GetChannelCount() > inputs) {
            Log(plat::Format(" * InitVirtualRecorders, Virtual channel count greater than available inputs. virtual "
                             "count=%d, actual count=%d",
                             recorder->GetChannelCount(), inputs));
            while (recorder->GetChannelCount() > inputs) recorder->RemoveChannel(recorder->GetChannelCount() - 1);
        }
        // A channel mapping an input the device does not have would record
        // silence from it without a sign: the input leaves the map.
        for (int c = 0; c < recorder->GetChannelCount(); ++c) {
            ChxVirtualChannel* channel = recorder->GetChannel(c);
            if (channel == nullptr) continue;
            std::vector<int32_t> kept;
            for (int32_t input : channel->GetMap()) {
                if (input < inputs) {
                    kept.push_back(input);
                    continue;
                }
                Log(plat::Format(" * InitVirtualRecorders, channel %d \"%s\" maps input %d, which the device does not "
                                 "have (%d inputs); the input is removed from its map",
                                 c, channel->description.c_str(), input, inputs));
            }
            if (kept.size() == channel->GetMap().size()) continue;
            channel->RemoveAllMaps();
            for (int32_t input : kept) channel->AddMap(input);
            if (kept.empty())
                LogError(plat::Format("WARNING: channel %d \"%s\" records no input of this device", c,
                                      channel->description.c_str()));
        }
    }
    Log(" * InitVirtualRecorders, - EXIT");
    if (!SaveConfig()) {
        *error = "ERROR: The recorder settings could not be saved!";
        return false;
    }
    return true;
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
    Log(plat::Format("--- CMainFrmVantor::SystemStart(), driver=%s, %d inputs at %d Hz", status.device.c_str(),
                     status.inputs, status.rate));
    Log(" * SystemStart, - EXIT");
    ShowRecorderMeters();
    ShowAnnotationsWindow(true);
    ShowStatusBox();
    return 0;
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
    if (!session_ || !sessionOpen_) return;
    const auto state = session_->GetStatus().state;
    if (state != RecordingSessionStatus::State::Open) return;
    session_->RequestStart(Target(), StartedMessage());
    if (annotationWindow_) annotationWindow_->FocusSpeakerField();
}

intptr_t CMainFrmVantor::OnSessionStarted(WParam ok, Payload& payload) {
    if (ok != 1) {
        const std::string* text = payload.As<std::string>();
        LogError("ERROR: Recording failed to start: " + (text ? *text : std::string()));
        SetPanelErrorText("ERROR: Recording failed to start!");
        return 0;
    }
    Log(" * OnRecord, recording started");
    SetPanelRecordingState(true);
    return 0;
}

void CMainFrmVantor::OnStopCommand() {
    if (!session_) return;
    if (session_->RequestStop(Target(), StoppedMessage())) Log(" * OnStop, stopping the recording");
    if (annotationWindow_) annotationWindow_->FocusSpeakerField();
}

intptr_t CMainFrmVantor::OnSessionStopped(WParam closed) {
    Log(closed == 1 ? " * OnStop, recording stopped, device closed"
                    : "ERROR: the capture device could not be stopped and was left open");
    SetPanelRecordingState(false);
    if (closeAfterStop_) close();
    return 0;
}

bool CMainFrmVantor::SystemStop() {
    if (session_) {
        const auto state = session_->GetStatus().state;
        if (state == RecordingSessionStatus::State::Recording) {
            if (session_->RequestStop(Target(), StoppedMessage())) {
                closeAfterStop_ = true;
                return false;
            }
        }
        if (state == RecordingSessionStatus::State::Stopping) {
            closeAfterStop_ = true;
            return false;
        }
    }
    // Nothing records now: the network services stop first (their threads
    // are joined), then the session stops its threads and closes the device
    // before the recorders go.
    StopNetworkServices();
    // The worker that reads the session ends first; the capture thread that
    // feeds the queue ends with the session; the queue goes last.
    StopLiveRouting();
    session_.reset();
    netHost_.reset();
    engineApp_.reset();
    live_.reset();
    sessionOpen_ = false;
    return true;
}

bool CMainFrmVantor::IsAnyRecording() const {
    if (!session_) return false;
    const auto state = session_->GetStatus().state;
    return state == RecordingSessionStatus::State::Recording || state == RecordingSessionStatus::State::Stopping;
}

RecordingSessionStatus CMainFrmVantor::GetSessionStatus() const {
    return session_ ? session_->GetStatus() : RecordingSessionStatus{};
}

void CMainFrmVantor::SetPanelErrorText(const std::string& text) {
    startupErrorText_ = text;
    if (recorderPanel_) recorderPanel_->update();
}

void CMainFrmVantor::SetPanelRecordingState(bool recording) {
    captureStatusText_ = recording ? "Recording" : "Stopped";
    if (recorderPanel_) {
        recorderPanel_->SetRecordButtonActive(recording);
        recorderPanel_->update();
    }
}
