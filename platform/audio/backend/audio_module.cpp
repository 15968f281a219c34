// The sound module's entry: the backend the programs' audio classes load.
#include <memory>

#include "platform/audio/audio_backend.h"
#include "platform/audio/backend/alsa_device_output.h"
#include "platform/audio/backend/audio_module.h"
#include "platform/audio/backend/pulse_capture_stream.h"
#include "platform/audio/backend/pulse_silent_output.h"

namespace plat::audio {
namespace {

// Ties the backend interface to the implementations linked into this module: PulseAudio for
// capture, silent output and endpoints, ALSA for playing and the capture PCM list. It holds no
// state. Each New call gives the caller a separate object that still has to be opened, and whose
// code lives in this module, so the module must stay loaded while the object exists.
class ModuleAudioBackend final : public AudioBackend {
public:
    std::unique_ptr<CaptureStreamBackend> NewCaptureStream() const override {
        return std::make_unique<PulseCaptureStream>();
    }
    std::unique_ptr<SilentOutputBackend> NewSilentOutput() const override {
        return std::make_unique<PulseSilentOutput>();
    }
    std::unique_ptr<PcmOutput> NewAlsaOutput(const std::string& deviceName, int latencyMs) const override {
        return std::make_unique<AlsaDeviceOutput>(deviceName, latencyMs);
    }
    bool ListEndpoints(std::vector<AudioEndpoint>* out, AudioDefaults* defaults, std::string* error, int timeoutMs,
                       int* errorCode, bool* connected) const override {
        return ListPulseEndpoints(out, defaults, error, timeoutMs, errorCode, connected);
    }
    std::vector<WaveInDevice> ListCapturePcms(std::vector<std::string>* diagnostics) const override {
        return ListAlsaCapturePcms(diagnostics);
    }
};

}  // namespace
}  // namespace plat::audio

// The name must equal kAudioBackendEntry, by which the loader finds it; extern "C" keeps it
// unmangled.
extern "C" __attribute__((visibility("default"))) const plat::audio::AudioBackend* tamberlo_audio_backend_1() {
    // Built once at the first call and shared by all callers, who cannot delete it through the
    // interface.
    static const plat::audio::ModuleAudioBackend backend;
    return &backend;
}
