#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace plat::audio {

// A playing device for 16-bit signed mono samples, fed with buffers. Every
// buffer written is reported done exactly once, in writing order, once the
// device has played it, or dropped it on Reset or Close. Reports run on the
// output's own thread, never inside Write, Reset or Close. The samples of a
// buffer stay the caller's and must stay valid until its done report.
class PcmOutput {
public:
    // tag: the number given with the buffer to Write.
    using DoneHandler = std::function<void(uint64_t tag)>;

    virtual ~PcmOutput() = default;
    // Opens the device at sampleRate and starts the output thread; false with
    // the reason when the device refuses.
    virtual bool Open(uint32_t sampleRate, DoneHandler onDone, std::string* error) = 0;
    // Queues a buffer (count may be 0); false when the output is not open.
    virtual bool Write(const int16_t* samples, size_t count, uint64_t tag) = 0;
    // Stops at once: buffers not yet played are dropped and reported done.
    virtual void Reset() = 0;
    // Resets, reports what was still out, stops the thread and releases the
    // device; no report runs after it returns.
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // Buffers written and not reported done yet.
    virtual size_t Outstanding() const = 0;
    // Holds the output where it is (true): nothing plays and nothing is
    // reported done until it goes on (false) from the same place. Buffers
    // may still be written and reset while it is held. An output that cannot
    // hold ignores it and plays on.
    virtual void SetPaused(bool paused) {}
};

}  // namespace plat::audio
