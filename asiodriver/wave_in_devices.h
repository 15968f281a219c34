#pragma once
#include <string>

#include "platform/audio/wave_in_list.h"

namespace tessaly {

// The capture PCMs the driver chooses its devices from (the platform's list,
// shared with the recorder's device list).
using plat::audio::ListWaveInDevices;
using plat::audio::WaveInDevice;

// True when name begins with prefix, compared ignoring ASCII case over the
// prefix's length.
bool BeginsWithIgnoringCase(const std::string& name, const std::string& prefix);

}  // namespace tessaly
