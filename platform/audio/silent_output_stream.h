#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace plat::audio {

class SilentOutputBackend;

// Plays silence on an output, 16-bit mono at a chosen rate, for as long as it
// is open: it keeps the output running for whoever records its monitor. The
// server asks for samples on the stream's own thread; every request is
// answered with zeros.
class SilentOutputStream {
public:
    SilentOutputStream();
    ~SilentOutputStream();
    SilentOutputStream(const SilentOutputStream&) = delete;
    SilentOutputStream& operator=(const SilentOutputStream&) = delete;

    // Connects to the output named sink (server name); false with the reason
    // (the sound module that makes the stream cannot be loaded among them).
    bool Open(const std::string& sink, uint32_t samplingRate, int latencyMs, std::string* error);
    void Close();
    bool IsOpen() const;
    uint64_t WrittenBytes() const;

private:
    std::unique_ptr<SilentOutputBackend> backend_;  // made by the sound module at the first Open
};

}  // namespace plat::audio
