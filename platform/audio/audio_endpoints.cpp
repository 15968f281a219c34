/*
 * Forwards the endpoint listing to the sound backend and fills the optional results itself when no
 * backend can be had.
 */
#include "platform/audio/audio_endpoints.h"

#include "platform/audio/audio_backend.h"

namespace plat::audio {

bool ListAudioEndpoints(std::vector<AudioEndpoint>* out, AudioDefaults* defaults, std::string* error,
                        int timeoutMs, int* errorCode, bool* connected) {
    // Set before loading, so that a failed load reads as "not connected".
    if (connected != nullptr) *connected = false;
    const AudioBackend* audio = LoadedAudioBackend(error);
    if (audio == nullptr) {
        if (errorCode != nullptr) *errorCode = 0;
        return false;
    }
    return audio->ListEndpoints(out, defaults, error, timeoutMs, errorCode, connected);
}

}  // namespace plat::audio
