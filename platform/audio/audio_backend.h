#pragma once
// What the sound module (libtamberlo-audio.so, platform/audio/backend/) does
// for the classes and functions of this folder: every call into the sound
// server's library and ALSA's is made there, so a program loads those
// libraries when it first lists, records or plays sound, not at its start.
// The module and the programs are built together from this header.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/audio_endpoints.h"
#include "platform/audio/capture_stream.h"
#include "platform/audio/pcm_output.h"
#include "platform/audio/wave_in_list.h"

namespace plat::audio {

// A recording stream of the sound server (what CaptureStream is made of).
class CaptureStreamBackend {
public:
    virtual ~CaptureStreamBackend() = default;
    virtual bool Open(const CaptureStream::Options& options, CaptureStream::PacketHandler packets,
                      CaptureStream::StatusHandler status, std::string* error) = 0;
    virtual bool Start(std::string* error) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    virtual std::string CurrentSource() = 0;
    virtual uint64_t DeliveredBytes() const = 0;
    virtual uint64_t DroppedBytes() const = 0;
    virtual uint64_t HoleBytes() const = 0;
};

// A silent output stream of the sound server (what SilentOutputStream is made of).
class SilentOutputBackend {
public:
    virtual ~SilentOutputBackend() = default;
    virtual bool Open(const std::string& sink, uint32_t samplingRate, int latencyMs, std::string* error) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    virtual uint64_t WrittenBytes() const = 0;
};

class AudioBackend {
public:
    virtual std::unique_ptr<CaptureStreamBackend> NewCaptureStream() const = 0;
    virtual std::unique_ptr<SilentOutputBackend> NewSilentOutput() const = 0;
    // An ALSA playing output on that device (see AlsaPcmOutput).
    virtual std::unique_ptr<PcmOutput> NewAlsaOutput(const std::string& deviceName, int latencyMs) const = 0;
    virtual bool ListEndpoints(std::vector<AudioEndpoint>* out, AudioDefaults* defaults, std::string* error,
                               int timeoutMs, int* errorCode, bool* connected) const = 0;
    // The ALSA capture PCMs; what went wrong is added to diagnostics.
    virtual std::vector<WaveInDevice> ListCapturePcms(std::vector<std::string>* diagnostics) const = 0;

protected:
    ~AudioBackend() = default;
};

// The module's entry: extern "C" const AudioBackend* <kAudioBackendEntry>().
// The name changes whenever this interface does.
inline constexpr char kAudioModule[] = "tamberlo-audio";
inline constexpr char kAudioBackendEntry[] = "tamberlo_audio_backend_1";

// The sound module's backend, loaded at the first call; nullptr, with why
// saying what failed, when the module cannot be loaded.
const AudioBackend* LoadedAudioBackend(std::string* why);

}  // namespace plat::audio
