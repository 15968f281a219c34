#include "platform/audio/audio_backend.h"

#include <mutex>

#include "platform/module/loaded_module.h"

namespace plat::audio {

const AudioBackend* LoadedAudioBackend(std::string* why) {
    // Asked once; a module that could not be loaded is not looked for again
    // (the answer would not change while the program runs).
    static std::once_flag asked;
    static const AudioBackend* backend = nullptr;
    static std::string failure;
    std::call_once(asked, [] {
        using EntryFunction = const AudioBackend* (*)();
        void* entry = plat::module::Entry(kAudioModule, kAudioBackendEntry, &failure);
        if (entry != nullptr) backend = reinterpret_cast<EntryFunction>(entry)();
        if (entry != nullptr && backend == nullptr) failure = "the sound module gave no backend";
    });
    if (backend == nullptr && why != nullptr) *why = failure;
    return backend;
}

}  // namespace plat::audio
