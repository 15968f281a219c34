#pragma once
#include <functional>

class CCoreRecorderConfig;
class PackableObjectCollection;

// What the recorder's network services need of the main frame. The calls
// come from the network services' thread, never from the GUI thread; an
// implementation guards its configuration against its own threads.
class IRemoteConfigurationHost {
public:
    virtual ~IRemoteConfigurationHost() = default;

    // Runs use on the running configuration while nothing else changes it.
    virtual void WithConfiguration(const std::function<void(CCoreRecorderConfig*)>& use) = 0;
    // CoreRecorderConfig.xml in the settings folder was replaced: read it back
    // into the running configuration and rewrite the device collection
    // files, as at start-up. False when the file could not be read.
    virtual bool LoadConfig() = 0;
    // Fills out with one ASIODeviceInfo per installed ASIO driver.
    virtual void EnumerateASIODrivers(PackableObjectCollection* out) = 0;
    // Fills out with one WaveDeviceInfo per wave-input device.
    virtual void EnumerateWaveInDrivers(PackableObjectCollection* out) = 0;
};
