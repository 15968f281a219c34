/*
 * Passes a silent stream's calls to a backend object that the loaded sound module makes at the
 * first Open and that is kept across Close for the next one.
 */
#include "platform/audio/silent_output_stream.h"

#include "platform/audio/audio_backend.h"

namespace plat::audio {

SilentOutputStream::SilentOutputStream() = default;

SilentOutputStream::~SilentOutputStream() { Close(); }

bool SilentOutputStream::Open(const std::string& sink, uint32_t samplingRate, int latencyMs, std::string* error) {
    // If the module does not load, backend_ stays null, so the next Open tries again and the
    // getters go on answering false and zero.
    if (!backend_) {
        const AudioBackend* audio = LoadedAudioBackend(error);
        if (audio == nullptr) return false;
        backend_ = audio->NewSilentOutput();
    }
    return backend_->Open(sink, samplingRate, latencyMs, error);
}

void SilentOutputStream::Close() {
    if (backend_) backend_->Close();
}

bool SilentOutputStream::IsOpen() const { return backend_ && backend_->IsOpen(); }

uint64_t SilentOutputStream::WrittenBytes() const { return backend_ ? backend_->WrittenBytes() : 0; }

}  // namespace plat::audio
