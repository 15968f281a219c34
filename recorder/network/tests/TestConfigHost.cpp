/*
 * Plays the host that the network services call to reload the configuration and list devices. The
 * running configuration is shared between the test thread and the services, so it is used,
 * replaced and saved under one mutex. LoadConfig swaps in what the file holds, then counts the
 * call and signals the event that tests wait on.
 */
#include "recorder/network/tests/TestConfigHost.h"

#include "CommonLibrary/CoreRecorderConfigFile.h"
#include "CommonLibrary/DeviceInfo.h"
#include "CommonLibrary/serialization/PackableObjectCollection.h"
#include "platform/proc/process.h"
#include "recorder/engine/asio/ASIODeviceInfo.h"
#include "tools/testsupport/temp_dir.h"

namespace nettest {

TestConfigHost::TestConfigHost() : config_(std::make_unique<CCoreRecorderConfig>()) {
    config_->MachineName = plat::proc::HostName();
    config_->InputDeviceType = "ASIO";
    config_->InputDevice = "Tessaly";
    config_->SamplingRate = 16000;
    auto* recorder = new CRecorderConfig();
    recorder->Location = "Courtroom 4";
    config_->AddVirtualRecorderConfiguration(recorder);
}

// The callback runs with the lock held, so it must not call back into this method, LoadConfig or
// SaveConfig: the mutex is not recursive.
void TestConfigHost::WithConfiguration(const std::function<void(CCoreRecorderConfig*)>& use) {
    std::lock_guard<std::mutex> lock(lock_);
    use(config_.get());
}

bool TestConfigHost::LoadConfig() {
    // Loading goes into a separate object without the lock. A failed load therefore leaves the
    // running configuration as it was, and a good one replaces it in one step.
    auto fresh = std::make_unique<CCoreRecorderConfig>();
    const bool ok = corerecorderconfigfile::Load(FilePath(), fresh.get(), nullptr) ==
                    corerecorderconfigfile::LoadResult::kLoaded;
    if (ok) {
        std::lock_guard<std::mutex> lock(lock_);
        config_ = std::move(fresh);
    }
    // Failed loads count too. The count is raised before the event is set, so a woken test sees
    // it.
    ++loads_;
    loaded.Set();
    return ok;
}

void TestConfigHost::EnumerateASIODrivers(PackableObjectCollection* out) {
    for (const char* name : {"Tessaly", "Second Driver"}) {
        auto* d = new ASIODeviceInfo();
        d->SetDescription(name);
        out->Add(d);
    }
}

void TestConfigHost::EnumerateWaveInDrivers(PackableObjectCollection* out) {
    auto* w = new WaveDeviceInfo();
    w->SetDescription("Line In");
    out->Add(w);
}

bool TestConfigHost::SaveConfig() {
    std::lock_guard<std::mutex> lock(lock_);
    return corerecorderconfigfile::Save(FilePath(), config_.get(), nullptr);
}

std::string TestConfigHost::FilePath() const { return corerecorderconfigfile::DefaultPath(); }

std::string TestConfigHost::FileBytes() const { return testsupport::ReadWholeFile(FilePath()); }

}  // namespace nettest
