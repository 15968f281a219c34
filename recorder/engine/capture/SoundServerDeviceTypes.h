#pragma once

// Adds the rows of the sound server's endpoints ("wasapi": the input
// CaptureDeviceSettings::device with the optional loopback) and of the
// meeting application's socket ("streaming") to the capture device types.
void RegisterSoundServerDeviceTypes();
