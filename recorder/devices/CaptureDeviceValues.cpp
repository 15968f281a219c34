/*
 * Copies the six capture device settings between the recorder's configuration and
 * CaptureDeviceValues, one function for each direction. The two must pair the same fields: a
 * setting added to only one of them would be lost on reading or writing back.
 */
#include "recorder/devices/CaptureDeviceValues.h"

#include "CommonLibrary/CCoreRecorderConfig.h"

CaptureDeviceValues CaptureDeviceValuesOf(const CCoreRecorderConfig& config) {
    CaptureDeviceValues values;
    values.kind = config.InputDeviceType;
    values.device = config.InputDevice;
    values.channels = config.DeviceChannelCount;
    values.rate = config.SamplingRate;
    values.buffer = config.SampleBlockSize;
    values.loopback = config.LoopbackDevice;
    return values;
}

void ApplyCaptureDeviceValues(const CaptureDeviceValues& values, CCoreRecorderConfig* config) {
    config->InputDeviceType = values.kind;
    config->InputDevice = values.device;
    config->DeviceChannelCount = values.channels;
    config->SamplingRate = values.rate;
    config->SampleBlockSize = values.buffer;
    config->LoopbackDevice = values.loopback;
}
