// The main window's device side of the configuration: the device collection
// files written at every load, the wave-input driver's registry values, and
// the capture device dialog.
#include "CommonLibrary/CoreRecorderConfigFile.h"
#include "CommonLibrary/serialization/PackableObjectCollection.h"
#include "platform/audio/audio_endpoints.h"
#include "platform/fs/path.h"
#include "platform/gui/message_box.h"
#include "recorder/app/AudioCaptureDeviceDialog.h"
#include "recorder/app/CMainFrmVantor.h"
#include "recorder/app/DriverRegistryValues.h"
#include "recorder/app/RecorderCommands.h"
#include "recorder/app/WaveInDeviceList.h"
#include "recorder/engine/asio/ASIODeviceInfo.h"
#include "recorder/engine/session/RecordingSession.h"

namespace {

std::vector<std::string> Descriptions(PackableObjectCollection& collection) {
    std::vector<std::string> names;
    for (int i = 0; i < collection.GetCount(); ++i)
        if (auto* info = dynamic_cast<ASIODeviceInfo*>(collection.GetAt(i))) names.push_back(info->GetDescription());
    return names;
}

}  // namespace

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

void CMainFrmVantor::ReadValuesFromRegistry() {
    Log(" * LoadConfig, Attempting to read Tessaly registry keys");
    std::vector<std::string> notes;
    if (!driverregistry::ReadValues(&config_, &notes))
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
    // While a session opens its thread reads the configuration.
    if (session_ && !sessionOpen_ && startupErrorText_.empty()) {
        plat::gui::MessageBox(this, "The recorder is still opening its capture device. Please try again in a moment.",
                              "Audio Capture Device");
        return;
    }
    CaptureDeviceValues current;
    current.kind = config_.InputDeviceType;
    current.device = config_.InputDevice;
    current.channels = config_.DeviceChannelCount;
    current.rate = config_.SamplingRate;
    current.buffer = config_.SampleBlockSize;
    AudioCaptureDeviceChoice choice(current);
    PackableObjectCollection drivers;
    EnumerateASIODrivers(&drivers);
    choice.SetDevices("ASIO", Descriptions(drivers));
    std::vector<plat::audio::AudioEndpoint> endpoints;
    plat::audio::AudioDefaults defaults;
    std::string error;
    if (plat::audio::ListAudioEndpoints(&endpoints, &defaults, &error, 2000)) {
        std::vector<std::string> inputs;
        for (const auto& endpoint : endpoints)
            if (endpoint.kind == plat::audio::AudioEndpoint::Kind::Input && !endpoint.isMonitor)
                inputs.push_back(endpoint.description);
        choice.SetDevices("WASAPI", inputs);
    } else {
        Log(" * OnAudioCaptureDevice, no sound-server inputs listed: " + error);
    }

    AudioCaptureDeviceDialog dialog(std::move(choice), this);
    if (dialog.exec() != QDialog::Accepted) return;
    const CaptureDeviceValues& chosen = dialog.GetSelection();
    config_.InputDeviceType = chosen.kind;
    config_.InputDevice = chosen.device;
    config_.DeviceChannelCount = chosen.channels;
    config_.SamplingRate = chosen.rate;
    config_.SampleBlockSize = chosen.buffer;
    Log(" * OnAudioCaptureDevice, " + chosen.kind + " device '" + chosen.device + "' chosen");
    if (!SaveConfig()) {
        // What runs and what is on disk stay the same.
        config_.InputDeviceType = current.kind;
        config_.InputDevice = current.device;
        config_.DeviceChannelCount = current.channels;
        config_.SamplingRate = current.rate;
        config_.SampleBlockSize = current.buffer;
        plat::gui::MessageBox(this, "The configuration could not be saved to disk. The recorder keeps its settings.",
                              "Audio Capture Device", plat::gui::Buttons::Ok, plat::gui::Icon::Error);
        return;
    }
    plat::gui::MessageBox(this,
                          "Configuration options saved to disk. You must restart the recorder for changes to take "
                          "effect.",
                          "Audio Capture Device");
}
