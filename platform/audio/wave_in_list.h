#pragma once
#include <string>
#include <vector>

namespace plat::audio {

// A PCM that can capture, as ALSA lists it. Its device number is its index
// in the list.
struct WaveInDevice {
    std::string pcmName;      // what the PCM is opened by ("hw:CARD=PCH,DEV=0")
    std::string productName;  // first line of its description, at most 31 bytes
};

// The capture PCMs in ALSA's order: those its hints describe that are not
// for output only, without the null device. The wave-input driver and the
// recorder's device list read the same list, so a name chosen from one is
// found by the other. Hints that cannot be read are a diagnostic line
// ("Unable to retrieve device collection: <ALSA's error number in hex>") and
// an empty list.
std::vector<WaveInDevice> ListWaveInDevices();

}  // namespace plat::audio
