// The main window's device side of the configuration: the device collection
// files written at every load, the wave-input driver's registry values, and
// the capture device dialog.
#include "CommonLibrary/CoreRecorderConfigFile.h"
#include "CommonLibrary/serialization/PackableObjectCollection.h"
#include "platform/fs/path.h"
#include "platform/gui/message_box.h"
#include "recorder/app/AudioCaptureDeviceDialog.h"
#include "recorder/app/FrameConfigurationJob.h"
#include "recorder/app/FrameRemoteConfigurationHost.h"
#include "recorder/devices/CaptureDeviceLister.h"
#include "recorder/devices/CaptureDeviceValues.h"
#include "recorder/app/CMainFrmVantor.h"
#include "recorder/app/DriverRegistryValues.h"
#include "recorder/app/RecorderCommands.h"
#include "recorder/app/WaveInDeviceList.h"
#include "recorder/engine/asio/ASIODeviceInfo.h"
#include "recorder/engine/session/RecordingSession.h"

bool CMainFrmVantor::EnumerateASIODrivers(PackableObjectCollection* collection) {
    Log(" * EnumerateASIODrivers");
    return EnumerateASIODeviceInfo(collection);
}

bool CMainFrmVantor::EnumerateWaveInDrivers(PackableObjectCollection* collection) {
    Log(" * EnumerateWaveInDrivers");
    return EnumerateWaveInDeviceInfo(collection);
}

void CMainFrmVantor::WriteDeviceCollections() {
    const std::string config = corerecorderconfigfile::DefaultPath();
    if (config.empty()) return;
    const std::string folder = plat::path::Parent(config);
    PackableObjectCollection asio, wave, video;
    EnumerateASIODrivers(&asio);
    EnumerateWaveInDrivers(&wave);
    const struct {
        const char* file;
        const char* root;
        PackableObjectCollection* devices;
    } files[] = {{"AsioDeviceCollection.xml", "ASIODevices", &asio},
                 {"WaveInDeviceCollection.xml", "WAVEDevices", &wave},
                 {"VideoDeviceCollection.xml", "VideoDevices", &video}};
    for (const auto& f : files) {
        const std::string path = plat::path::Join(folder, f.file);
        if (!corerecorderconfigfile::SaveDeviceCollection(path, f.root, f.devices, this))
            LogError("**WARNING * LoadConfig, cannot write " + path);
    }
}

void CMainFrmVantor::ReadValuesFromRegistry(CCoreRecorderConfig* config) {
    Log(" * LoadConfig, Attempting to read Tessaly registry keys");
    std::vector<std::string> notes;
    if (!driverregistry::ReadValues(config, &notes))
        Log(" * LoadConfig, the wave-input driver is not registered; its settings stay as loaded");
    for (const std::string& note : notes) Log(" * LoadConfig, " + note);
    Log(" * LoadConfig, Registry keys read");
}

bool CMainFrmVantor::WriteValuesToRegistry(const CCoreRecorderConfig& config) {
    Log(" * WriteValuesToRegistry");
    std::vector<std::string> notes;
    const bool keyFound = driverregistry::WriteValues(config, &notes);
    for (const std::string& note : notes) LogError("***ERROR - CMainFrmVantor::WriteValuesToRegistry(), " + note);
    // Without the driver's key there is nothing to keep in step.
    return notes.empty() || !keyFound;
}

void CMainFrmVantor::RegisterDeviceCommands() {
    commands_[cmd::kCaptureDevice] = [this] { OnAudioCaptureDevice(); };
}

void CMainFrmVantor::OnAudioCaptureDevice() {
    Log(" * OnAudioCaptureDevice");
    // While a session opens its thread reads the configuration; a read or
    // save of it on the configuration worker is followed by its own result.
    if (IsConfigurationBusy()) {
        plat::gui::MessageBox(this, "The recorder is still reading or saving its settings. Please try again in a moment.",
                              "Audio Capture Device");
        return;
    }
    if (session_ && !sessionOpen_ && startupErrorText_.empty()) {
        plat::gui::MessageBox(this, "The recorder is still opening its capture device. Please try again in a moment.",
                              "Audio Capture Device");
        return;
    }
    const CaptureDeviceValues current = CaptureDeviceValuesOf(config_);
    AudioCaptureDeviceChoice choice(current);
    // The dialog asks for each kind's devices as it shows the kind; the
    // driver list and the sound server are asked on the lister's thread.
    if (!deviceLister_)
        deviceLister_ = std::make_unique<CaptureDeviceLister>(
            [](const std::string& kind) { return CaptureDeviceLister::ListSystemDevices(kind); });

    AudioCaptureDeviceDialog dialog(std::move(choice), deviceLister_.get(), this);
    if (dialog.exec() != QDialog::Accepted) return;
    const CaptureDeviceValues& chosen = dialog.GetSelection();
    ApplyCaptureDeviceValues(chosen, &config_);
    Log(" * OnAudioCaptureDevice, " + chosen.kind + " device '" + chosen.device + "' chosen");
    // The save runs on the configuration worker, on a copy; the window goes
    // on answering meanwhile and tells the user when it is done.
    auto copy = std::make_shared<CCoreRecorderConfig>();
    corerecorderconfigfile::CopyInto(&config_, copy.get());
    RunConfigurationJob(
        [this, copy](FrameConfigurationJob& job) {
            job.config = copy;
            job.saveTried = true;
            job.saved = SaveConfigFrom(copy.get(), &job.forNetwork);
        },
        [this, current](FrameConfigurationJob job) {
            if (!job.saved) {
                // What runs and what is on disk stay the same.
                ApplyCaptureDeviceValues(current, &config_);
                plat::gui::MessageBox(this,
                                      "The configuration could not be saved to disk. The recorder keeps its settings.",
                                      "Audio Capture Device", plat::gui::Buttons::Ok, plat::gui::Icon::Error);
                return;
            }
            if (netHost_ && job.forNetwork) netHost_->Replace(std::move(job.forNetwork));
            plat::gui::MessageBox(this,
                                  "Configuration options saved to disk. You must restart the recorder for changes to "
                                  "take effect.",
                                  "Audio Capture Device");
        });
}
