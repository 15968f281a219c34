/*
 * Declares a playback stream with a connection of its own, whose static callbacks answer the
 * server's requests on the loop thread while other threads read the state through the getters.
 */
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/audio/audio_backend.h"
#include "platform/audio/backend/pulse_connection.h"

struct pa_stream;

namespace plat::audio {

// A SilentOutputStream's stream on the sound server (silent_output_stream.h
// says what it does).
class PulseSilentOutput final : public SilentOutputBackend {
public:
    PulseSilentOutput() = default;
    ~PulseSilentOutput() override;

    bool Open(const std::string& sink, uint32_t samplingRate, int latencyMs, std::string* error) override;
    void Close() override;
    bool IsOpen() const override { return stream_ != nullptr; }
    uint64_t WrittenBytes() const override { return written_.load(); }

private:
    static void OnWrite(pa_stream* stream, size_t bytes, void* user);
    static void OnState(pa_stream* stream, void* user);

    PulseConnection connection_;
    pa_stream* stream_ = nullptr;
    // Raised on the loop thread and read from others, hence atomic. Neither Open nor Close resets
    // it, so it counts on when the stream is reopened.
    std::atomic<uint64_t> written_{0};
};

}  // namespace plat::audio
