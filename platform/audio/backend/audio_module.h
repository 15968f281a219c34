#pragma once
// The sound module's listings, each beside the library it asks.
#include <string>
#include <vector>

#include "platform/audio/audio_endpoints.h"
#include "platform/audio/wave_in_list.h"

namespace plat::audio {

// ListAudioEndpoints over the sound server (audio_endpoints.h).
bool ListPulseEndpoints(std::vector<AudioEndpoint>* out, AudioDefaults* defaults, std::string* error,
                        int timeoutMs, int* errorCode, bool* connected);

// ListWaveInDevices over ALSA (wave_in_list.h); what went wrong is added to
// diagnostics.
std::vector<WaveInDevice> ListAlsaCapturePcms(std::vector<std::string>* diagnostics);

}  // namespace plat::audio
