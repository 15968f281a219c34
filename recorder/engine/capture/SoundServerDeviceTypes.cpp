#include "recorder/engine/capture/SoundServerDeviceTypes.h"

#include "recorder/engine/CaptureDeviceType.h"
#include "recorder/engine/WaveFormat.h"
#include "recorder/engine/capture/StreamingCaptureDevice.h"
#include "recorder/engine/capture/WasapiCaptureDevice.h"

namespace {

bool OpenEndpoints(const CaptureDeviceSettings& settings, CaptureDeviceOpened* out) {
    out->rate = settings.rate;
    out->description = "sound-server input '" + (settings.device.empty() ? std::string("default") : settings.device) +
                       "'" + (settings.loopback.empty() ? "" : " with loopback '" + settings.loopback + "'");
    int32_t bytesPerSample = 0, extra1 = 0, extra2 = 0;
    return WasapiCaptureDevice::OpenDeviceByName(settings.device, settings.loopback, &out->rate, &bytesPerSample,
                                                 &out->bufferBytes, &extra1, &extra2, &out->status);
}

bool OpenStreaming(const CaptureDeviceSettings&, CaptureDeviceOpened* out) {
    const WaveFormatEx format = MakePcmFormat(StreamingCaptureDevice::kSamplingRate, 1, 16);
    out->rate = StreamingCaptureDevice::kSamplingRate;
    // 0.1 s of 16-bit samples, the size of one message's block.
    out->bufferBytes = StreamingCaptureDevice::kSamplingRate / 10 * 2;
    out->description = "streaming device at " + StreamingCaptureDevice::DefaultSocketPath();
    if (!StreamingCaptureDevice::OpenDeviceByName(nullptr, StreamingCaptureDevice::kPipeName, format, &out->status))
        return false;
    // The meeting application may connect from the open on, as it can to a
    // device with hardware; its audio counts from the start of capture.
    std::string error;
    if (StreamingCaptureDevice::ListenNow(&error)) return true;
    out->failure = "the meeting audio socket cannot be made: " + error;
    return false;
}

}  // namespace

void RegisterSoundServerDeviceTypes() {
    CaptureDeviceType endpoints = MakeCaptureDeviceType<WasapiCaptureDevice>("wasapi", &OpenEndpoints);
    // The callback is installed with the streams' handlers; wait until the
    // device has taken it.
    endpoints.setCallback = [](CaptureDataCallback callback, void* user, IAmLoggable*) {
        WasapiCaptureDevice::SetDataCallback(callback, user);
        WasapiCaptureDevice::WaitForDeviceLock();
    };
    CaptureDeviceTypes::Register(endpoints);
    CaptureDeviceTypes::Register(MakeCaptureDeviceType<StreamingCaptureDevice>("streaming", &OpenStreaming));
}
