#pragma once

// Adds the ASIO host's row ("asio": the installed driver named by
// CaptureDeviceSettings::device) to the capture device types.
void RegisterAsioDeviceType();
