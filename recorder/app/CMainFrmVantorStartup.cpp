// The main window's start-up around the configuration program: the program
// runs first with the frame hidden, the rest of the start follows its end
// (the settings read and saved on the configuration worker first), and a
// start without a capture device hands over to it and closes.
#include <cerrno>
#include <cstring>

#include "CommonLibrary/CRecorderConfig.h"
#include "platform/gui/child_exit_watcher.h"
#include "platform/gui/message_box.h"
#include "platform/proc/process.h"
#include "recorder/app/CMainFrmVantor.h"
#include "recorder/app/FrameConfigurationJob.h"
#include "recorder/app/GUI_VirtualRecorder_CWnd.h"
#include "recorder/app/RecorderCommands.h"
#include "recorder/app/VideoDisplayWindow.h"
#include "recorder/engine/session/RecordingSession.h"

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
        startedPrograms_.Add(std::move(child));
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
    startedPrograms_.Add(std::move(configurationProgram_));
}

void CMainFrmVantor::EndStartWithoutDevice() {
    LogError(" * SystemStart, no audio capture device selected");
    plat::gui::MessageBox(this, kNoDeviceText);
    if (closing_) return;
    RunConfigurationProgram(false);
    // The close tells the other programs that the recorder has stopped.
    CloseWithoutQuestion();
}

bool CMainFrmVantor::HasNoCaptureDevice(const CCoreRecorderConfig& config) {
    // The streaming device takes whatever connects, the tone device needs
    // no name; an empty kind is a configuration never made.
    const std::string kind = EngineKind(config.InputDeviceType);
    return config.InputDeviceType.empty() || (kind != "streaming" && kind != "tone" && config.InputDevice.empty());
}

// The start once the configuration program has ended (or could not start).
// The settings are read, corrected and saved on the configuration worker;
// the start goes on when they are back.
void CMainFrmVantor::ContinueSystemStart() {
    RunConfigurationJob(
        [this](FrameConfigurationJob& job) {
            // Settings that are there but cannot be read say nothing about
            // the device: the save below reports them.
            job.read = ReadConfigInto(job.config.get(), &job.problem);
            if (job.read && HasNoCaptureDevice(*job.config)) return;
            job.saveTried = true;
            job.saved = SaveConfigFrom(job.config.get(), &job.forNetwork);
            if (job.saved) job.network = NetworkSettings::Load(&job.networkNotes);
        },
        [this](FrameConfigurationJob job) { OnStartConfigurationLoaded(std::move(job)); });
}

void CMainFrmVantor::OnStartConfigurationLoaded(FrameConfigurationJob job) {
    // A close during the read ends the start.
    if (closing_) return;
    TakeConfiguration(job);
    if (job.read && !job.saveTried) {
        EndStartWithoutDevice();
        return;
    }
    const bool configSaved = job.saved;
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
    StartNetworkServices(std::move(job.forNetwork), job.network, job.networkNotes);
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

