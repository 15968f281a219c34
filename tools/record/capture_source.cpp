/*
 * Opens, starts and stops one of four capture device classes, chosen by the kind string in the
 * options. The device classes are used through static functions, so the object itself keeps only
 * the options, an open flag, the rate, the input count and a description. Open branches by kind
 * because each device takes different arguments; the later steps go through WithKind, which picks
 * the class at compile time for each branch. The open flag decides whether StopAndClose, and so
 * the destructor, has anything to do.
 */
#include "tools/record/capture_source.h"

#include <type_traits>
#include <utility>

#include "platform/fmt/c_format.h"
#include "recorder/engine/ToneCaptureDevice.h"
#include "recorder/engine/WaveFormat.h"
#include "recorder/engine/asio/AsioCaptureDevice.h"
#include "recorder/engine/capture/StreamingCaptureDevice.h"
#include "recorder/engine/capture/WasapiCaptureDevice.h"

namespace {

// The device kind's static operations, by name.
template <class Op>
auto WithKind(const std::string& kind, Op op) {
    // The null pointer only carries the class as a type for the generic lambda and must not be
    // dereferenced. All four branches must return the same type, because the return type is
    // deduced.
    if (kind == "asio") return op(static_cast<AsioCaptureDevice*>(nullptr));
    if (kind == "wasapi") return op(static_cast<WasapiCaptureDevice*>(nullptr));
    if (kind == "streaming") return op(static_cast<StreamingCaptureDevice*>(nullptr));
    // Any other kind lands on the tone device, matching the final else in Open; the two must stay
    // in step.
    return op(static_cast<ToneCaptureDevice*>(nullptr));
}

// The open's steps are joined by '~'; one per line reads better.
std::string StatusLines(std::string status) {
    for (char& c : status)
        if (c == '~') c = '\n';
    return status;
}

}  // namespace

bool IsCaptureSourceKind(const std::string& kind) {
    return kind == "tone" || kind == "asio" || kind == "wasapi" || kind == "streaming";
}

CaptureSource::~CaptureSource() {
    if (open_) StopAndClose();
}

bool CaptureSource::Open(std::string* error) {
    int32_t bufferBytes = 0;
    std::string status;
    bool opened = false;
    const std::string& kind = options_.kind;
    if (kind == "asio") {
        int32_t bytesPerSample = 0;
        opened = AsioCaptureDevice::OpenDeviceByName(options_.driver, &rate_, &bytesPerSample, &bufferBytes, nullptr,
                                                     nullptr, &status, 0);
        description_ = "ASIO driver '" + options_.driver + "'";
        if (!opened) *error = "ERROR: ASIO Driver '" + options_.driver + "' Failed to open!";
    } else if (kind == "wasapi") {
        // The wanted rate goes in through rate_, and what the call leaves there is what Rate()
        // reports.
        rate_ = options_.rate;
        int32_t bytesPerSample = 0, extra1 = 0, extra2 = 0;
        opened = WasapiCaptureDevice::OpenDeviceByName(options_.input, options_.loopback, &rate_, &bytesPerSample,
                                                       &bufferBytes, &extra1, &extra2, &status);
        description_ = "sound-server input '" + (options_.input.empty() ? std::string("default") : options_.input) +
                       "'" + (options_.loopback.empty() ? "" : " with loopback '" + options_.loopback + "'");
        if (!opened) *error = "the sound-server device did not open";
    } else if (kind == "streaming") {
        const WaveFormatEx format = MakePcmFormat(StreamingCaptureDevice::kSamplingRate, 1, 16);
        opened = StreamingCaptureDevice::OpenDeviceByName(nullptr, StreamingCaptureDevice::kPipeName, format, &status);
        rate_ = StreamingCaptureDevice::kSamplingRate;
        bufferBytes = 6400;
        description_ = "streaming device at " + StreamingCaptureDevice::DefaultSocketPath();
        if (!opened) *error = "the streaming device did not open";
    } else {
        ToneSettings tones;
        tones.channelCount = options_.channels;
        tones.sampleRate = options_.rate;
        tones.frequencies = options_.frequencies;
        tones.realTime = true;
        opened = ToneCaptureDevice::OpenDeviceByName("ToneCaptureDevice", tones, &rate_, &bufferBytes, &status);
        description_ = "tone device";
        if (!opened) *error = "the tone device did not open";
    }
    // A failed open adds the device's status steps to the message and closes the instance
    // directly, since open_ is still false and StopAndClose would do nothing.
    if (!opened) {
        if (!status.empty()) *error += "\n" + StatusLines(status);
        // A failed open may leave the instance behind.
        WithKind(kind, [](auto* kindTag) { return std::remove_pointer_t<decltype(kindTag)>::CloseCurrentDevice(); });
        return false;
    }
    // Set before the buffers are allocated, so that the failure path below really closes the
    // device.
    open_ = true;
    // Buffer length in seconds, at two bytes a sample: 9600 bytes at 48000 Hz are 4800 samples, or
    // 0.1 s. A rate of zero gives 0 instead of a division by zero.
    const double seconds = rate_ > 0 ? (bufferBytes / 2.0) / rate_ : 0.0;
    const bool allocated = WithKind(kind, [&](auto* kindTag) {
        return std::remove_pointer_t<decltype(kindTag)>::AllocateChannelBuffers(bufferBytes, seconds);
    });
    inputs_ = WithKind(kind, [](auto* kindTag) {
        return std::remove_pointer_t<decltype(kindTag)>::GetInputChannelCount();
    });
    // An open device is still refused without buffers, inputs or a positive rate. The caller gets
    // false with the device already closed.
    if (!allocated || inputs_ <= 0 || rate_ <= 0) {
        *error = plat::Format("the device opened with %d inputs at %d Hz but its buffers of %d bytes could not be set up",
                              inputs_, rate_, bufferBytes);
        StopAndClose();
        return false;
    }
    return true;
}

void CaptureSource::SetDataCallback(CaptureDataCallback callback, void* user, IAmLoggable* owner) {
    WithKind(options_.kind, [&](auto* kindTag) {
        std::remove_pointer_t<decltype(kindTag)>::SetDataCallback(callback, user);
        return true;
    });
    if (options_.kind == "wasapi") WasapiCaptureDevice::WaitForDeviceLock();
    if (options_.kind == "asio") AsioCaptureDevice::ShareLogQueueOf(owner);
}

bool CaptureSource::Start() {
    return WithKind(options_.kind,
                    [](auto* kindTag) { return std::remove_pointer_t<decltype(kindTag)>::StartCapture(); });
}

// Does nothing and reports success when no device is open, so calling it again after a clean close
// is harmless.
bool CaptureSource::StopAndClose() {
    if (!open_) return true;
    const bool stopped = WithKind(options_.kind, [](auto* kindTag) {
        return std::remove_pointer_t<decltype(kindTag)>::StopCapture();
    });
    // Closing is tried even if stopping failed.
    const bool closed = WithKind(options_.kind, [](auto* kindTag) {
        return std::remove_pointer_t<decltype(kindTag)>::CloseCurrentDevice();
    });
    // A failed close leaves the flag set, so a later call or the destructor tries again; a failed
    // stop alone does not, though the result is still false.
    open_ = !closed;
    return stopped && closed;
}
