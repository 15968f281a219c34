/*
 * Keeps one CCoreRecorderConfig behind a mutex and swaps it whole instead of editing it. Refresh
 * builds a replacement from the file, Replace takes one ready made, and WithConfiguration lends
 * the current one to a callback. LoadConfig refreshes first and only then posts the reload message
 * to the frame.
 */
#include "recorder/app/FrameRemoteConfigurationHost.h"

#include "CommonLibrary/CCoreRecorderConfig.h"
#include "CommonLibrary/CoreRecorderConfigFile.h"
#include "CommonLibrary/IAmLoggable.h"
#include "recorder/app/WaveInDeviceList.h"
#include "recorder/engine/asio/ASIODeviceInfo.h"

FrameRemoteConfigurationHost::FrameRemoteConfigurationHost(plat::msg::TargetId frame, uint32_t reloadMessage,
                                                           IAmLoggable* logger)
    : frame_(frame), reloadMessage_(reloadMessage), logger_(logger),
      config_(std::make_unique<CCoreRecorderConfig>()) {}

bool FrameRemoteConfigurationHost::Refresh() {
    const std::string path = corerecorderconfigfile::DefaultPath();
    auto fresh = std::make_unique<CCoreRecorderConfig>();
    if (path.empty() ||
        corerecorderconfigfile::Load(path, fresh.get(), nullptr) != corerecorderconfigfile::LoadResult::kLoaded) {
        if (logger_) logger_->LogError("***ERROR - remote configuration, cannot read " + path);
        return false;
    }
    // The file is read before the lock is taken, so readers are not held up by it, and a failed
    // load leaves config_ untouched.
    std::lock_guard<std::mutex> lock(lock_);
    config_ = std::move(fresh);
    return true;
}

void FrameRemoteConfigurationHost::Replace(std::unique_ptr<CCoreRecorderConfig> config) {
    if (!config) return;
    std::lock_guard<std::mutex> lock(lock_);
    config_ = std::move(config);
}

// The lock is held while use runs and std::mutex is not recursive, so use must not call Refresh,
// Replace or this method, nor keep the pointer, which the next swap frees.
void FrameRemoteConfigurationHost::WithConfiguration(const std::function<void(CCoreRecorderConfig*)>& use) {
    std::lock_guard<std::mutex> lock(lock_);
    use(config_.get());
}

bool FrameRemoteConfigurationHost::LoadConfig() {
    if (!Refresh()) return false;
    // A failed post is only logged: the copy is already new, so the result stays true.
    if (!plat::msg::PostMessage(frame_, reloadMessage_, 0, 0) && logger_)
        logger_->LogError("***ERROR - remote configuration, the main window could not be told of the new file");
    return true;
}

void FrameRemoteConfigurationHost::EnumerateASIODrivers(PackableObjectCollection* out) {
    EnumerateASIODeviceInfo(out);
}

void FrameRemoteConfigurationHost::EnumerateWaveInDrivers(PackableObjectCollection* out) {
    EnumerateWaveInDeviceInfo(out);
}
