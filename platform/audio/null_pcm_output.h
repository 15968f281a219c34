#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/audio/pcm_output.h"

namespace plat::audio {

// An ideal device for machines without a sound card: it plays each buffer
// for exactly its length at the sample rate, one after the other, starting
// when a buffer arrives at an idle device, and reports it done when its time
// has passed. Time is read from a nanosecond counter (the monotonic counter
// unless a test gives its own; the thread rereads it at least every 5 ms).
class NullPcmOutput : public PcmOutput {
public:
    using CounterSource = std::function<int64_t()>;

    NullPcmOutput();
    explicit NullPcmOutput(CounterSource counter);
    ~NullPcmOutput() override;

    bool Open(uint32_t sampleRate, DoneHandler onDone, std::string* error) override;
    bool Write(const int16_t* samples, size_t count, uint64_t tag) override;
    void Reset() override;
    void Close() override;
    bool IsOpen() const override;
    size_t Outstanding() const override;
    // Samples reported played (not counting dropped ones).
    uint64_t PlayedSamples() const;

private:
    struct Pending {
        uint64_t tag;
        size_t count;
        int64_t writtenNs;
    };
    void Run();

    CounterSource counter_;
    DoneHandler onDone_;
    uint32_t sampleRate_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Pending> queue_;
    bool open_ = false;
    bool closing_ = false;
    uint64_t resetRequests_ = 0;
    uint64_t resetsHandled_ = 0;  // set by Open, so a reset before the thread runs is not lost
    int64_t headStartNs_ = -1;  // when the oldest buffer began to play; -1: not begun
    int64_t lastEndNs_ = 0;     // when the previous buffer ended
    uint64_t played_ = 0;
    std::thread thread_;
};

}  // namespace plat::audio
