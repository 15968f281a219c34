/*
 * Opens one input endpoint and, when a second name is given, the loopback of an output together
 * with a renderer on that same output, then feeds the packets of both streams into one pairing.
 * Opening creates the streams, AllocateBuffers sets the block size, InstallDataCallback attaches
 * the packet handlers, and Start and Stop bracket a run. Packets enter through two static handlers
 * that differ only in the side number they pass to OnPacket. The device lock covers setup and
 * queries, while pairMutex_ covers the pairing state; where both are needed here, the device lock
 * is taken first.
 */
#include "recorder/engine/capture/WasapiCaptureDevice.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/audio/audio_endpoints.h"
#include "platform/fmt/c_format.h"

WasapiCaptureDevice::WasapiCaptureDevice() : CaptureDevice("WasapiCaptureDevice") {}

WasapiCaptureDevice::~WasapiCaptureDevice() {
    Stop();
}

// The device lock is held across the whole open and taken again inside _initialize, so it has to
// be re-entrant.
bool WasapiCaptureDevice::OpenDeviceByName(const std::string& endpointName, const std::string& loopbackName,
                                           int32_t* samplingRate, int32_t* bytesPerSample, int32_t* bufferBytes,
                                           int32_t* extra1, int32_t* extra2, std::string* status, int32_t) {
    plat::MutexLock guard(DeviceLock());
    std::string text;
    WasapiCaptureDevice* device = CreateForOpen("WasapiCaptureDevice", &text);
    bool ok = false;
    if (device) {
        // A null samplingRate becomes 0, which the range check in _initialize refuses, so the rate
        // is in effect a required input.
        ok = device->_initialize(endpointName, loopbackName, samplingRate ? *samplingRate : 0);
        device->SetOpen(ok);
        if (ok) {
            if (samplingRate) *samplingRate = static_cast<int32_t>(device->capture_->GetSamplingRate());
            if (bytesPerSample) *bytesPerSample = 2;
            // Frames times bytes per frame: 2560 frames of 2 bytes give 5120.
            if (bufferBytes) *bufferBytes = device->capture_->GetBufferFrameCount() * device->capture_->GetFrameSize();
            if (extra1) *extra1 = 2;
            if (extra2) *extra2 = 0;
        } else {
            text += "~ERROR: _initialize() Failed!";
        }
    }
    if (status) *status = text;
    return ok;
}

void WasapiCaptureDevice::WaitForDeviceLock(CaptureDataCallback, void*) {
    plat::MutexLock guard(DeviceLock());
}

uint64_t WasapiCaptureDevice::GetPaddedBytes() {
    plat::MutexLock guard(DeviceLock());
    WasapiCaptureDevice* device = InstanceLocked();
    return device ? device->paddedBytes_.load() : 0;
}

uint64_t WasapiCaptureDevice::GetRenderedBytes() {
    plat::MutexLock guard(DeviceLock());
    WasapiCaptureDevice* device = InstanceLocked();
    return device && device->renderer_ ? device->renderer_->WrittenBytes() : 0;
}

// The streams are stopped before they are destroyed, since their handlers hold a raw pointer to
// this device. With all three pointers null, InputChannelCount gives 0 and Start refuses, which is
// the state a failed open leaves behind.
void WasapiCaptureDevice::ReleaseClients() {
    Stop();
    capture_.reset();
    loopback_.reset();
    renderer_.reset();
}

bool WasapiCaptureDevice::_initialize(const std::string& endpointName, const std::string& loopbackName,
                                      int32_t samplingRate) {
    plat::MutexLock guard(DeviceLock());
    BeginInitialize(endpointName);
    // The streams cannot be replaced under a running capture: stopping them
    // here, with the device lock held, could wait on a callback that waits
    // for the lock.
    if (capturing_.load()) {
        ErrorLog("ERROR: WasapiCaptureDevice::_initialize(), the device is capturing", LogTypeAll);
        return false;
    }
    // This comes before the rate check, so an open refused for its rate has already given up the
    // earlier streams.
    ReleaseClients();
    // Both limits are accepted: 1000 and 384000 pass, 999 and 384001 do not.
    if (samplingRate < 1000 || samplingRate > 384000) {
        ErrorLog(plat::Format("ERROR: WasapiCaptureDevice: unusable sampling rate %d", samplingRate), LogTypeAll);
        return false;
    }
    auto sink = [this](const std::string& text, bool isError) {
        if (isError)
            ErrorLog("ERROR: WasapiCaptureDevice " + text, LogTypeAll);
        else
            ErrorLog(text, LogTypeDiagnostic);
    };
    // One listing serves both lookups, so the input and the output are chosen from the same set of
    // devices.
    std::vector<plat::audio::AudioEndpoint> endpoints;
    plat::audio::AudioDefaults defaults;
    std::string error;
    if (!plat::audio::ListAudioEndpoints(&endpoints, &defaults, &error)) {
        // The log's, not the terminal's: the open's failure tells the user.
        ErrorLog("Unable to instantiate device enumerator: " + error, LogTypeDiagnostic);
        ErrorLog("ERROR: WasapiCaptureDevice cannot list the audio devices: " + error, LogTypeAll);
        return false;
    }
    FoundAudioEndpoint found;
    if (!FindAudioEndpointByName(endpointName, endpoints, defaults, &found, &error)) {
        // The user sees which devices exist, not only that the name is wrong.
        std::printf("Unable to find WASAPI device: %s (%s)\n", endpointName.c_str(), error.c_str());
        std::fflush(stdout);
        ErrorLog("ERROR: WasapiCaptureDevice " + error, LogTypeAll);
        return false;
    }
    capture_ = std::make_unique<CWASAPICapture>(found, found.isDefault, found.role);
    capture_->SetStatusSink(sink);
    // A stream that cannot be opened fails the open: the recording would
    // otherwise be silently empty.
    if (!capture_->Initialize(kLatencyMs, static_cast<uint32_t>(samplingRate), false)) {
        ReleaseClients();
        return false;
    }
    if (!loopbackName.empty()) {
        FoundAudioEndpoint foundLoopback;
        if (!FindAudioEndpointByName(loopbackName, endpoints, defaults, &foundLoopback, &error)) {
            std::printf("Unable to find (loopback) WASAPI device: %s (%s)\n", loopbackName.c_str(), error.c_str());
            std::fflush(stdout);
            ErrorLog("ERROR: WasapiCaptureDevice " + error, LogTypeAll);
            ReleaseClients();
            return false;
        }
        loopback_ = std::make_unique<CWASAPICapture>(foundLoopback, false, foundLoopback.role);
        loopback_->SetStatusSink(sink);
        if (!loopback_->Initialize(kLatencyMs, static_cast<uint32_t>(samplingRate), true)) {
            ReleaseClients();
            return false;
        }
        // Plays on the endpoint the loopback records, so that output keeps running while nothing
        // else is played.
        renderer_ = std::make_unique<CWASAPIRenderPCM>(foundLoopback, false, foundLoopback.role);
        renderer_->SetStatusSink(sink);
        if (!renderer_->Initialize(kLatencyMs, static_cast<uint32_t>(samplingRate), true)) {
            ReleaseClients();
            return false;
        }
    }
    // Set only once every stream is open. TimeAt divides by this value, so it must not be 0 when
    // positions are turned into times.
    samplingRate_ = samplingRate;
    SetTimelineRate(samplingRate, 0.1);
    return true;
}

// Gives 0 before a successful open; the loopback's channels count only when an output was named.
int32_t WasapiCaptureDevice::InputChannelCount() {
    if (!capture_) return 0;
    return capture_->GetChannelCount() + (loopback_ ? loopback_->GetChannelCount() : 0);
}

// An odd size such as 5121 would split a 16-bit sample and is refused before the base class
// allocates anything.
bool WasapiCaptureDevice::AllocateBuffers(int32_t bytesPerChannel, double durationSeconds) {
    plat::MutexLock guard(DeviceLock());
    // Whole samples only, so the channels stay aligned.
    if (bytesPerChannel % 2 != 0 || !CaptureDevice::AllocateBuffers(bytesPerChannel, durationSeconds)) return false;
    {
        // The block size and the pairing change together under pairMutex_, so samples gathered for
        // the old size are not cut into blocks of the new one.
        plat::MutexLock pair(pairMutex_);
        blockBytes_ = bytesPerChannel;
        ResetPairLocked();
    }
    if (capture_) capture_->ShapeOwnElement(bytesPerChannel, durationSeconds);
    if (loopback_) loopback_->ShapeOwnElement(bytesPerChannel, durationSeconds);
    return true;
}

// Handlers go to the streams that exist now. _initialize creates new streams, so this has to be
// called again after each open.
void WasapiCaptureDevice::InstallDataCallback(CaptureDataCallback callback, void* user) {
    plat::MutexLock guard(DeviceLock());
    CaptureDevice::InstallDataCallback(callback, user);
    if (capture_) capture_->SetPacketHandler(OnCaptureData, this);
    if (loopback_) loopback_->SetPacketHandler(OnLoopbackData, this);
}

bool WasapiCaptureDevice::Start() {
    plat::MutexLock guard(DeviceLock());
    ErrorLog(" * StartCapture");
    if (!capture_) return false;
    // The output first, so the input's first block has its partner soon.
    // The silence only keeps the output running; the recording does not
    // depend on it, so its failure is reported and capture goes on.
    bool ok = true;
    {
        plat::MutexLock pair(pairMutex_);
        ResetPairLocked();
    }
    ResetTimeline();
    // Set before any stream starts and left set even if one fails to start. After a false result
    // from that point on, Stop is still needed, because the other stream may be running and
    // _initialize refuses while this flag is true.
    capturing_.store(true);
    if (renderer_) renderer_->Start();
    if (loopback_) ok = loopback_->Start();
    // The call stands left of && so that the input starts even when the loopback did not.
    ok = capture_->Start() && ok;
    return ok;
}

// Takes no device lock itself, as a stream's stop could wait on a callback that wants that lock.
// The streams stop before the pairing is closed, so its gaps end at the final positions.
bool WasapiCaptureDevice::Stop() {
    if (capture_) capture_->Stop();
    if (loopback_) loopback_->Stop();
    if (renderer_) renderer_->Stop();
    // The exchange lets one call per run close the pairing; a repeated Stop, such as the
    // destructor's, skips it.
    if (capturing_.exchange(false)) {
        plat::MutexLock pair(pairMutex_);
        EndPairLocked();
    }
    return true;
}

// The device argument is the pointer InstallDataCallback registered. Side 0 is the input and side
// 1 the loopback, matching the indexes of sides_.
bool WasapiCaptureDevice::OnCaptureData(const uint8_t* bytes, void* device, int32_t count, int32_t* taken) {
    return static_cast<WasapiCaptureDevice*>(device)->OnPacket(0, bytes, count, taken);
}

bool WasapiCaptureDevice::OnLoopbackData(const uint8_t* bytes, void* device, int32_t count, int32_t* taken) {
    return static_cast<WasapiCaptureDevice*>(device)->OnPacket(1, bytes, count, taken);
}

