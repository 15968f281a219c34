#pragma once
#include <string>
#include <vector>

namespace tessaly {

// A PCM that can capture, as the sound system lists it. Its device ID is its
// index in the list.
struct WaveInDevice {
    std::string pcmName;      // what the PCM is opened by ("hw:CARD=PCH,DEV=0")
    std::string productName;  // first line of its description, at most 31 bytes
};

// The capture PCMs in the sound system's order: those it describes (hints)
// that are not for output only, without the null device.
std::vector<WaveInDevice> ListWaveInDevices();

// True when name begins with prefix, compared ignoring ASCII case over the
// prefix's length.
bool BeginsWithIgnoringCase(const std::string& name, const std::string& prefix);

}  // namespace tessaly
