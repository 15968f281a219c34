/*
 * Keeps what a capture device needs around its audio: name, callbacks, clock, staging element and
 * early log lines. The staging element, device name and data callback are set under the staging
 * lock, the gap callback under a lock of its own. BeginInitialize has to run before anything is
 * logged, because ErrorLog discards lines until it flips the switch. Lines logged before
 * AdoptLogQueueOf succeeds are held and then replayed into the shared queue.
 */
#include "recorder/engine/CaptureDevice.h"

#include "platform/time/clock.h"

CaptureDevice::CaptureDevice(std::string objectName) : IAmLoggable(std::move(objectName)) {}

CaptureDevice::~CaptureDevice() = default;

double CaptureDevice::NowEpochSeconds() {
    const plat::UtcTime now = plat::UtcNow();
    return static_cast<double>(now.seconds) + now.microseconds / 1e6;
}

void CaptureDevice::BeginInitialize(const std::string& deviceName) {
    SetInstanceDescription(deviceName);
    errorLog_.store(true);
    plat::MutexLock guard(staging_mutex_);
    deviceName_ = deviceName;
}

void CaptureDevice::ErrorLog(std::string_view message, int32_t type) {
    if (!errorLog_.load()) return;
    std::lock_guard<std::mutex> lock(pendingMutex_);
    if (logShared_) {
        LogAllTypes(message, type);
    } else if (pendingLines_.size() < kPendingLines) {
        // With 200 lines held, newer ones are dropped, so the earliest survive.
        pendingLines_.emplace_back(std::string(message), type);
    }
}

bool CaptureDevice::AdoptLogQueueOf(IAmLoggable* owner) {
    if (owner == nullptr || !ShareLogQueue(owner)) return false;
    // Replaying under the lock ErrorLog takes makes a line logged meanwhile wait, so it lands
    // after the kept ones.
    std::lock_guard<std::mutex> lock(pendingMutex_);
    logShared_ = true;
    for (const auto& [message, type] : pendingLines_) LogAllTypes(message, type);
    pendingLines_.clear();
    return true;
}

bool CaptureDevice::AllocateBuffers(int32_t bytesPerChannel, double durationSeconds) {
    const int32_t channels = InputChannelCount();
    if (bytesPerChannel <= 0 || channels <= 0) return false;
    plat::MutexLock guard(staging_mutex_);
    staging_.Release();
    timelineStarted_ = false;
    return staging_.AllocateChannels(channels, bytesPerChannel, durationSeconds);
}

int32_t CaptureDevice::GetBytesPerChannel() {
    plat::MutexLock guard(staging_mutex_);
    return staging_.GetBytesPerChannel();
}

void CaptureDevice::InstallDataCallback(CaptureDataCallback callback, void* user) {
    plat::MutexLock guard(staging_mutex_);
    callback_ = callback;
    user_ = user;
}

void CaptureDevice::InstallGapCallback(CaptureGapCallback callback, void* user) {
    std::lock_guard<std::mutex> lock(gapMutex_);
    gapCallback_ = callback;
    gapUser_ = user;
}

void CaptureDevice::SetClock(plat::Clock* clock) { clock_.store(clock ? clock : &plat::SystemClock()); }
