#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "CommonLibrary/CCoreRecorderConfig.h"
#include "platform/sync/event.h"
#include "recorder/network/IRemoteConfigurationHost.h"

namespace nettest {

// The main frame's side as the tests play it: a running configuration read
// from and written to the real CoreRecorderConfig.xml of the settings folder
// (PROGRAMDATA is a fresh folder per test), two ASIO drivers and one
// wave-input device.
class TestConfigHost : public IRemoteConfigurationHost {
public:
    TestConfigHost();

    void WithConfiguration(const std::function<void(CCoreRecorderConfig*)>& use) override;
    bool LoadConfig() override;
    void EnumerateASIODrivers(PackableObjectCollection* out) override;
    void EnumerateWaveInDrivers(PackableObjectCollection* out) override;

    // Writes the running configuration to the file (as the frame's save).
    bool SaveConfig();
    std::string FilePath() const;
    std::string FileBytes() const;
    int LoadCount() const { return loads_.load(); }
    // Set after each LoadConfig.
    plat::Event loaded{plat::EventReset::Auto};

private:
    std::mutex lock_;
    std::unique_ptr<CCoreRecorderConfig> config_;
    std::atomic<int> loads_{0};
};

}  // namespace nettest
