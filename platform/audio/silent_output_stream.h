#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/audio/pulse_connection.h"

struct pa_stream;

namespace plat::audio {

// Plays silence on an output, 16-bit mono at a chosen rate, for as long as it
// is open: it keeps the output running for whoever records its monitor. The
// server asks for samples on the stream's own thread; every request is
// answered with zeros.
class SilentOutputStream {
public:
    SilentOutputStream() = default;
    ~SilentOutputStream();
    SilentOutputStream(const SilentOutputStream&) = delete;
    SilentOutputStream& operator=(const SilentOutputStream&) = delete;

    // Connects to the output named sink (server name); false with the reason.
    bool Open(const std::string& sink, uint32_t samplingRate, int latencyMs, std::string* error);
    void Close();
    bool IsOpen() const { return stream_ != nullptr; }
    uint64_t WrittenBytes() const { return written_.load(); }

private:
    static void OnWrite(pa_stream* stream, size_t bytes, void* user);
    static void OnState(pa_stream* stream, void* user);

    PulseConnection connection_;
    pa_stream* stream_ = nullptr;
    std::atomic<uint64_t> written_{0};
};

}  // namespace plat::audio
