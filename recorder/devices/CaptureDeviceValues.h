#pragma once
#include <cstdint>
#include <string>

class CCoreRecorderConfig;

// The capture device settings of the recorder's configuration, as the
// programs that choose a device edit them.
struct CaptureDeviceValues {
    std::string kind;    // "ASIO", "WASAPI", "Streaming" or "Tone"
    std::string device;  // driver, sound-server input or stream name
    int32_t channels = 0;
    int32_t rate = 0;
    int32_t buffer = 0;  // the wave-input driver's block in sample frames; 0: its default
    std::string loopback;  // WASAPI: the output recorded as the second channel; "": none
    bool operator==(const CaptureDeviceValues&) const = default;
};

// The values as the configuration holds them (InputDeviceType, InputDevice,
// DeviceChannelCount, SamplingRate, SampleBlockSize, LoopbackDevice).
CaptureDeviceValues CaptureDeviceValuesOf(const CCoreRecorderConfig& config);
// Writes exactly those six fields.
void ApplyCaptureDeviceValues(const CaptureDeviceValues& values, CCoreRecorderConfig* config);
