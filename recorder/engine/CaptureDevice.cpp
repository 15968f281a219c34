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
        pendingLines_.emplace_back(std::string(message), type);
    }
}

bool CaptureDevice::AdoptLogQueueOf(IAmLoggable* owner) {
    if (owner == nullptr || !ShareLogQueue(owner)) return false;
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

int32_t CaptureDevice::AppendToStaging(const uint8_t* const* channels, int32_t channelCount, int32_t byteCount,
                                       double firstSampleTime) {
    plat::MutexLock guard(staging_mutex_);
    // The element keeps the time of its first sample.
    const double time = staging_.GetFilledBytes() == 0 ? firstSampleTime : staging_.GetStartTime();
    int32_t taken = 0;
    staging_.AppendChannelData(channels, channelCount, 0, byteCount, time, &taken);
    return taken;
}

bool CaptureDevice::DeliverStagingElement() {
    CaptureDataCallback callback = nullptr;
    void* user = nullptr;
    {
        plat::MutexLock guard(staging_mutex_);
        callback = callback_;
        user = user_;
    }
    // The element belongs to the capture thread between fills; the owner's
    // thread only reshapes it before capturing starts.
    if (callback) {
        callback(&staging_, user);
        delivered_.fetch_add(1);
    }
    plat::MutexLock guard(staging_mutex_);
    staging_.Clear();
    return callback != nullptr;
}
