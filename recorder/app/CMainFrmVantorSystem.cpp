// The main window's start and stop of the recording system: configuration,
// the session's settings and the orderly stop.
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

// The engine's name for the configuration's capture device kind ("" unknown).
// "Tone" is this build's test-signal device for demonstrations and tests.
std::string EngineKind(const std::string& inputDeviceType) {
    if (inputDeviceType == "ASIO") return "asio";
    if (inputDeviceType == "WASAPI") return "wasapi";
    if (inputDeviceType == "Streaming") return "streaming";
    if (inputDeviceType == "Tone") return "tone";
    return {};
}

}  // namespace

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
    if (recorderPanels_.empty()) {
        // One panel per recorder; a configuration without recorders still
        // shows one, for its messages.
        const int recorders = config_.GetVirtualRecorderConfigurationCount();
        if (recorders == 0) CreateRecorderPanel(nullptr);
        for (int r = 0; r < recorders; ++r) CreateRecorderPanel(config_.GetVirtualRecorderConfiguration(r));
    }
    // The recorders of a session record together: every panel's button
    // starts and stops them all.
    for (GUI_VirtualRecorder_CWnd* panel : recorderPanels_)
        panel->SetRecordingHandlers([this](const CRecorderConfig*) { OnRecordCommand(); },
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
    settings.recordingsRoot = RecordingsFolder();
    settings.prefix = jobDescription_;
    settings.beforeRecorders = [this](int32_t inputs, int32_t rate, std::string* error) {
        return InitVirtualRecorders(inputs, rate, error);
    };
    if (kind == "asio") Log(" * SystemStart(), Attempting to open ASIO device driver");
    if (kind == "streaming") Log(" * SystemStart(), Setting up to receive streaming audio");

    // What the window shows: every captured block through the frame's tap,
    // the cameras' pictures in the video window.
    settings.audioTap = &CMainFrmVantor::OnCapturedAudio;
    settings.audioTapUser = this;
    settings.videoDisplay = videoWindow_;
    sessionSettings_ = std::make_unique<RecordingSessionSettings>(std::move(settings));
    OpenSession();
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

void CMainFrmVantor::SetPanelErrorText(const std::string& text) {
    startupErrorText_ = text;
    for (GUI_VirtualRecorder_CWnd* panel : recorderPanels_) panel->update();
}
