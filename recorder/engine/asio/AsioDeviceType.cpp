/*
 * Adds the "asio" row to the capture device types; its open function passes the named driver to
 * AsioCaptureDevice and collects rate, buffer size and status.
 */
#include "recorder/engine/asio/AsioDeviceType.h"

#include "recorder/engine/CaptureDeviceType.h"
#include "recorder/engine/asio/AsioCaptureDevice.h"

namespace {

bool OpenAsio(const CaptureDeviceSettings& settings, CaptureDeviceOpened* out) {
    out->description = "ASIO driver '" + settings.device + "'";
    int32_t bytesPerSample = 0;
    // The sample width is required by the call but not passed on; the two null arguments decline
    // further out-values.
    if (AsioCaptureDevice::OpenDeviceByName(settings.device, &out->rate, &bytesPerSample, &out->bufferBytes, nullptr,
                                            nullptr, &out->status, 0))
        return true;
    out->failure = "ERROR: ASIO Driver '" + settings.device + "' Failed to open!";
    return false;
}

}  // namespace

void RegisterAsioDeviceType() {
    CaptureDeviceTypes::Register(MakeCaptureDeviceType<AsioCaptureDevice>("asio", &OpenAsio));
}
