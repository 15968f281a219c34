/*
 * Gives the generic module loader the module's name, entry point and interface type.
 */
#include "platform/audio/audio_backend.h"

#include "platform/module/loaded_module.h"

namespace plat::audio {

const AudioBackend* LoadedAudioBackend(std::string* why) {
    return plat::module::LoadedBackend<AudioBackend>(kAudioModule, kAudioBackendEntry, why);
}

}  // namespace plat::audio
