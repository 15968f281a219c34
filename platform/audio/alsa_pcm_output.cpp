/*
 * Passes calls on to a device output that the first successful load in Open obtains from the sound
 * backend. Until then Write and IsOpen answer false, Outstanding answers 0, and Reset, Close and
 * SetPaused do nothing.
 */
#include "platform/audio/alsa_pcm_output.h"

#include "platform/audio/audio_backend.h"

namespace plat::audio {

AlsaPcmOutput::AlsaPcmOutput(std::string deviceName, int latencyMs)
    : deviceName_(std::move(deviceName)), latencyMs_(latencyMs) {}

AlsaPcmOutput::~AlsaPcmOutput() { Close(); }

bool AlsaPcmOutput::Open(uint32_t sampleRate, DoneHandler onDone, std::string* error) {
    // device_ outlives Close, so a later Open reuses the same object; after a failed load it is
    // still null and the next Open asks for the backend again.
    if (!device_) {
        const AudioBackend* audio = LoadedAudioBackend(error);
        if (audio == nullptr) return false;
        device_ = audio->NewAlsaOutput(deviceName_, latencyMs_);
    }
    return device_->Open(sampleRate, std::move(onDone), error);
}

bool AlsaPcmOutput::Write(const int16_t* samples, size_t count, uint64_t tag) {
    return device_ && device_->Write(samples, count, tag);
}

void AlsaPcmOutput::Reset() {
    if (device_) device_->Reset();
}

void AlsaPcmOutput::Close() {
    if (device_) device_->Close();
}

bool AlsaPcmOutput::IsOpen() const { return device_ && device_->IsOpen(); }

size_t AlsaPcmOutput::Outstanding() const { return device_ ? device_->Outstanding() : 0; }

void AlsaPcmOutput::SetPaused(bool paused) {
    if (device_) device_->SetPaused(paused);
}

}  // namespace plat::audio
