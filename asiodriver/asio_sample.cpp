/*
 * Builds the driver object, chooses its capture devices and answers the host's questions about
 * channels, rates, clock and position. The constructor takes block size, priority and trace level
 * from the settings; init() then turns the selected devices into channel pairs and starts the
 * watch and block threads, which the destructor ends. Until init() has selected devices, the
 * channel counts are zero and getChannelInfo() refuses every channel. Position and time stamp are
 * atomics written by the streaming code, while buffer size, callbacks and time info are shared
 * with the block thread under buffersMutex_.
 */
#include "asiodriver/asio_sample.h"

#include <cstring>
#include <new>

#include "asiodriver/debug_out.h"
#include "asiodriver/driver_settings.h"
#include "asiodriver/priority_class.h"
#include "platform/fmt/c_format.h"

namespace tessaly {
namespace {

constexpr const char* kOpenFailure = "ASIO Driver open Failure!";
constexpr size_t kDeviceNameSize = 128;
// canSampleRate() compares against these values exactly, so 44100.5 is refused rather than
// rounded.
constexpr double kSampleRates[] = {44100.0, 48000.0, 16000.0, 8000.0, 22050.0, 11025.0};

// Cuts text that does not fit and terminates the result: with size 32, at most 31 characters are
// copied. The size must be at least 1, because size - 1 is unsigned and would wrap at 0.
void CopyText(char* to, size_t size, const std::string& text) {
    size_t length = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(to, text.data(), length);
    to[length] = '\0';
}

}  // namespace

// If the allocation fails, the constructor never runs and *result stays unwritten, so a caller has
// to check the returned pointer first.
CUnknown* AsioSample::CreateInstance(IUnknown* outer, HRESULT* result) {
    return new (std::nothrow) AsioSample(outer, result);
}

AsioSample::AsioSample(IUnknown* outer, HRESULT* result) : CUnknown(kDriverName, outer) {
    *result = plat::com::S_OK;
    std::string priority = ReadStringSettingOrDefault(kDriverName, "Priority Class", 64, "NORMAL");
    if (ApplyPriorityClass(priority)) {
        DebugOut(kTraceOperations, "AsioSample::AsioSample() constructor process priority '%s'\r\n", priority.c_str());
    }
    // A value of 65536 is still accepted, while 65537 falls back to 512. The size is fixed here
    // for the object's lifetime, and createBuffers() accepts no other.
    uint32_t blockSize = ReadDwordSettingOrDefault(kDriverName, "Sample Block Size", 0);
    // Blocks are whole frames of a sensible size; 0 (and nonsense) means 512.
    blockSize_ = (blockSize == 0 || blockSize > 65536) ? 512 : static_cast<int32_t>(blockSize);
    // A missing value gives level 3, but an explicit 0 leaves the current global level untouched.
    uint32_t level = ReadDwordSettingOrDefault(kDriverName, "Diagnostic Level", 3);
    if (level != 0) g_diagnosticLevel = static_cast<int32_t>(level);
    hostBufferSize_ = blockSize_;
}

AsioSample::~AsioSample() {
    // Capture first, so no new packet arrives; then the threads; then what
    // they used.
    stop();
    // Clears callbacks_ as well as the buffers, so the block thread, which still runs at this
    // point, can no longer call the host.
    disposeBuffers();
    for (auto& device : devices_) device.reset();
    watchStop_.Set();
    watchThread_.Join();
    {
        // The flag changes under the queue's mutex so the block thread cannot test it, miss the
        // notification and then sleep forever.
        std::lock_guard<std::mutex> lock(queueMutex_);
        blockThreadStop_ = true;
    }
    queueChanged_.notify_all();
    blockThread_.Join();
    // The block thread returns on the stop flag without draining the queue, so packets can be left
    // over to free here.
    queue_.clear();
}

HRESULT AsioSample::NonDelegatingQueryInterface(const Guid& iid, void** object) {
    if (object == nullptr) return plat::com::E_POINTER;
    // Hosts pass the class identifier as the interface identifier. The cast selects the IASIO part
    // of an object with two bases, and AddRef() goes through the owner, so an aggregated object is
    // counted on its outer unknown.
    if (iid == CLSID_Tessaly) {
        *object = static_cast<IASIO*>(this);
        static_cast<IASIO*>(this)->AddRef();
        return plat::com::S_OK;
    }
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

ASIOBool AsioSample::init(void* /*sysHandle*/) {
    plat::SetCurrentThreadPriority(plat::ThreadPriority::Highest);
    // A repeated call after success must not select the devices again or start the threads twice.
    if (initialised_) return ASIOTrue;
    // Counts from 1 to 1000 are kept; 0 or 1001 becomes 20. start() hands the number to each
    // device when it opens it.
    uint32_t count = ReadDwordSettingOrDefault(kDriverName, "Buffer Count", 20);
    bufferCount_ = (count == 0 || count > 1000) ? 20 : static_cast<int32_t>(count);
    SelectDevices();
    inputChannels_ = 2 * deviceCount_;
    outputChannels_ = 0;
    if (deviceCount_ == 0) {
        // Nothing can capture: the host must hear it now, not wait for buffers
        // that never come.
        errorMessage_ = kOpenFailure;
        DebugOut(kTraceFailure, "AsioSample::init() no wave-input device can capture\r\n");
        return ASIOFalse;
    }
    errorMessage_.clear();
    // The block thread is tried only once the watch thread has started. If it fails, the watch
    // thread is stopped and joined here, and initialised_ stays false.
    if (!watchThread_.Start("TessalyWatch", [this] { RegNotifyProc(); }) ||
        !blockThread_.Start("TessalyBlocks", [this] { BlockThreadProc(); })) {
        errorMessage_ = kOpenFailure;
        watchStop_.Set();
        watchThread_.Join();
        return ASIOFalse;
    }
    initialised_ = true;
    return ASIOTrue;
}

// The next free slot is passed to Create() and is taken only when that returns 0. A failed device
// therefore leaves no gap: if list entries 0 and 2 succeed and 1 fails, they become slots 0 and 1,
// with channels 0-1 and 2-3. Callers check kMaxWaveDevices first, because devices_ has a fixed
// size.
int AsioSample::AddDevice(const WaveInDevice& device, int deviceId, int deviceCount) {
    auto wave = std::make_unique<CWaveio>(this, device);
    int rc = wave->Create(deviceId, deviceCount, deviceCount_, static_cast<int>(sampleRate_.load()));
    if (rc == 0) devices_[static_cast<size_t>(deviceCount_++)] = std::move(wave);
    return rc;
}

// A non-empty "Wave Device" text takes every matching device; otherwise the numbered names are
// used, each giving one device. If neither way yields a working device, the first listed one is
// tried.
void AsioSample::SelectDevices() {
    deviceList_ = ListWaveInDevices();
    const int listed = static_cast<int>(deviceList_.size());
    if (listed == 0) DebugOut(kTraceFailure, "CWaveio::Init() No wave audio recording devices found.\r\n");
    std::string prefix;
    ReadStringSetting(kDriverName, "Wave Device", &prefix, kDeviceNameSize);
    if (!prefix.empty()) {
        // Every device whose name begins with the text, in list order.
        DebugOut(kTraceOperations, "CWaveio::Init() DeviceName %s\r\n", prefix.c_str());
        for (int id = 0; id < listed; ++id) {
            DebugOut(kTraceDevices, "CWaveio::Init() Device ID #%u: %s\r\n", static_cast<unsigned>(id),
                     deviceList_[static_cast<size_t>(id)].productName.c_str());
            if (!BeginsWithIgnoringCase(deviceList_[static_cast<size_t>(id)].productName, prefix)) continue;
            if (deviceCount_ == kMaxWaveDevices) {
                DebugOut(kTraceFailure, "CWaveio::Init() Device ID #%u left out: at most %d devices\r\n",
                         static_cast<unsigned>(id), kMaxWaveDevices);
                // Goes on instead of stopping, so the remaining devices are still traced and every
                // match left out is reported.
                continue;
            }
            AddDevice(deviceList_[static_cast<size_t>(id)], id, listed);
        }
    } else {
        DebugOut(kTraceOperations, "CWaveio::Init()\r\n");
        for (const std::string& name : ReadNumberedWaveDeviceNames(kDriverName, kDeviceNameSize)) {
            if (deviceCount_ == kMaxWaveDevices) {
                DebugOut(kTraceFailure, "CWaveio::Init() '%s' left out: at most %d devices\r\n", name.c_str(),
                         kMaxWaveDevices);
                break;
            }
            DebugOut(kTraceOperations, "CWaveio::GetDeviceID() DeviceName %s\r\n", name.c_str());
            int id = -1;
            for (int candidate = 0; candidate < listed; ++candidate) {
                DebugOut(kTraceDevices, "CWaveio::GetDeviceID() Device ID #%u: %s\r\n",
                         static_cast<unsigned>(candidate), deviceList_[static_cast<size_t>(candidate)].productName.c_str());
                // The first match in list order wins, so a short name that fits several devices
                // picks the one listed earliest.
                if (BeginsWithIgnoringCase(deviceList_[static_cast<size_t>(candidate)].productName, name)) {
                    id = candidate;
                    break;
                }
            }
            if (id < 0) {
                DebugOut(kTraceFailure, "CWaveio::GetDeviceID() no device named '%s'\r\n", name.c_str());
                // A name without a match ends the selection: with three names and the second
                // missing, only the first is added.
                break;
            }
            AddDevice(deviceList_[static_cast<size_t>(id)], id, listed);
        }
    }
    // Also reached when devices were configured but none matched or could be created, not just
    // when the settings are empty.
    if (deviceCount_ == 0 && listed > 0) {
        // The first listed device, captured for real.
        DebugOut(kTraceOperations, "CWaveio::InitDefaultDevice()\r\n");
        DebugOut(kTraceDevices, "CWaveio::InitDefaultDevice() Device ID #%u: %s\r\n", 0u,
                 deviceList_[0].productName.c_str());
        AddDevice(deviceList_[0], 0, listed);
    }
    if (listed == 0) DebugOut(kTraceFailure, "CWaveio::InitDefaultDevice() No wave audio recording devices found.\r\n");
}

void AsioSample::getDriverName(char* name) { CopyText(name, 32, kDriverName); }

int32_t AsioSample::getDriverVersion() { return 1; }

// The host's buffer must hold 124 bytes. The text is empty after a successful init().
void AsioSample::getErrorMessage(char* string) { CopyText(string, 124, errorMessage_); }

ASIOError AsioSample::getChannels(int32_t* numInputChannels, int32_t* numOutputChannels) {
    if (numInputChannels != nullptr) *numInputChannels = inputChannels_;
    if (numOutputChannels != nullptr) *numOutputChannels = outputChannels_;
    return ASE_OK;
}

// Both figures follow from the block size: 512 frames give 512 for input and 1024 for output, the
// latter reported although there are no output channels.
ASIOError AsioSample::getLatencies(int32_t* inputLatency, int32_t* outputLatency) {
    if (inputLatency != nullptr) *inputLatency = blockSize_;
    if (outputLatency != nullptr) *outputLatency = 2 * blockSize_;
    return ASE_OK;
}

// With minimum and maximum equal there is no step between sizes, hence granularity 0. The lock is
// needed because createBuffers() writes the size.
ASIOError AsioSample::getBufferSize(int32_t* minSize, int32_t* maxSize, int32_t* preferredSize,
                                    int32_t* granularity) {
    std::lock_guard<std::recursive_mutex> lock(buffersMutex_);
    if (minSize != nullptr) *minSize = hostBufferSize_;
    if (maxSize != nullptr) *maxSize = hostBufferSize_;
    if (preferredSize != nullptr) *preferredSize = hostBufferSize_;
    if (granularity != nullptr) *granularity = 0;
    return ASE_OK;
}

ASIOError AsioSample::canSampleRate(ASIOSampleRate sampleRate) {
    for (double rate : kSampleRates) {
        if (sampleRate == rate) return ASE_OK;
    }
    return ASE_NoClock;
}

ASIOError AsioSample::getSampleRate(ASIOSampleRate* sampleRate) {
    if (sampleRate != nullptr) *sampleRate = sampleRate_.load();
    return ASE_OK;
}

ASIOError AsioSample::setSampleRate(ASIOSampleRate sampleRate) {
    if (canSampleRate(sampleRate) != ASE_OK) return ASE_NoClock;
    // Setting the current rate again is a success without a callback or a change flag.
    if (sampleRate == sampleRate_.load()) return ASE_OK;
    ASIOCallbacks* callbacks = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(buffersMutex_);
        sampleRate_ = sampleRate;
        asioTime_.timeInfo.sampleRate = sampleRate;
        asioTime_.timeInfo.flags |= kSampleRateChanged;
        // The pointer is copied under the lock and used after it is released, so this function
        // does not hold up the block thread while the host handles the change.
        callbacks = callbacks_;
    }
    // Open devices keep their rate until the next start.
    if (callbacks != nullptr && callbacks->sampleRateDidChange != nullptr) callbacks->sampleRateDidChange(sampleRate);
    return ASE_OK;
}

// Writes exactly one entry, so a non-null array needs room for one. Its index 0 is the only
// reference setClockSource() accepts.
ASIOError AsioSample::getClockSources(ASIOClockSource* clocks, int32_t* numSources) {
    if (clocks != nullptr) {
        clocks[0].index = 0;
        clocks[0].associatedChannel = -1;
        clocks[0].associatedGroup = -1;
        clocks[0].isCurrentSource = ASIOTrue;
        CopyText(clocks[0].name, sizeof clocks[0].name, "Internal");
    }
    if (numSources != nullptr) *numSources = 1;
    return ASE_OK;
}

ASIOError AsioSample::setClockSource(int32_t reference) {
    if (reference != 0) return ASE_NotPresent;
    std::lock_guard<std::recursive_mutex> lock(buffersMutex_);
    // The flag reaches the host with the next time-info buffer switch, which then clears it.
    asioTime_.timeInfo.flags |= kClockSourceChanged;
    return ASE_OK;
}

// Splits both 64-bit values into halves: frame 4294967808 becomes hi 1 and lo 512.
// SwitchBuffersTimeInfo() uses the same conversion to fill the host's time structure.
ASIOError AsioSample::getSamplePosition(ASIOSamples* samplePosition, ASIOTimeStamp* timeStamp) {
    uint64_t stamp = systemTimeNs_.load();
    double position = samplePosition_.load();
    if (timeStamp != nullptr) {
        timeStamp->hi = static_cast<uint32_t>(stamp >> 32);
        timeStamp->lo = static_cast<uint32_t>(stamp & 0xFFFFFFFFu);
    }
    if (samplePosition != nullptr) {
        uint64_t frames = position > 0 ? static_cast<uint64_t>(position) : 0;
        samplePosition->hi = static_cast<uint32_t>(frames >> 32);
        samplePosition->lo = static_cast<uint32_t>(frames & 0xFFFFFFFFu);
    }
    return ASE_OK;
}

ASIOError AsioSample::getChannelInfo(ASIOChannelInfo* info) {
    if (info == nullptr) return ASE_InvalidParameter;
    int32_t channels = info->isInput ? inputChannels_ : outputChannels_;
    // With no outputs the limit for an output query is 0, so every output channel number is
    // refused.
    if (info->channel < 0 || info->channel >= channels) return ASE_InvalidParameter;
    info->type = ASIOSTInt16LSB;
    info->channelGroup = 0;
    info->isActive = ASIOFalse;
    if (info->isInput) {
        std::lock_guard<std::recursive_mutex> lock(buffersMutex_);
        for (const ChannelBuffer& buffer : inputBuffers_) {
            // A channel counts as active once createBuffers() has given it a buffer, whether or
            // not capture is running.
            if (buffer.channel == info->channel) info->isActive = ASIOTrue;
        }
    }
    CopyText(info->name, sizeof info->name, "Sample ");
    return ASE_OK;
}

ASIOError AsioSample::controlPanel() { return ASE_NotPresent; }

// ASIO gives this call its own success code, ASE_SUCCESS, which differs from ASE_OK; hosts test
// for that value.
ASIOError AsioSample::future(int32_t selector, void* /*opt*/) {
    switch (selector) {
        case kAsioEnableTimeCodeRead: {
            std::lock_guard<std::recursive_mutex> lock(buffersMutex_);
            // Makes SwitchBuffersTimeInfo() compute a time code for each block. The lock keeps the
            // switch from happening in the middle of one.
            timeCodeRead_ = true;
            return ASE_SUCCESS;
        }
        case kAsioDisableTimeCodeRead: {
            std::lock_guard<std::recursive_mutex> lock(buffersMutex_);
            timeCodeRead_ = false;
            return ASE_SUCCESS;
        }
        case kAsioSetInputMonitor:
        case kAsioCanInputMonitor:
        case kAsioCanTimeInfo:
        case kAsioCanTimeCode: return ASE_SUCCESS;
        default: return ASE_NotPresent;
    }
}

ASIOError AsioSample::outputReady() { return ASE_NotPresent; }

}  // namespace tessaly
