#pragma once
#include <deque>
#include <functional>

#include "platform/audio/threaded_pcm_output.h"
#include "platform/time/engine_clock.h"

namespace plat::audio {

// An ideal device for machines without a sound card: it plays each buffer
// for exactly its length at the sample rate, one after the other, starting
// when a buffer arrives at an idle device, and reports it done when its time
// has passed. Time is read from a clock's counter (the system clock unless a
// test gives its own; the thread rereads it at least every 5 ms).
class NullPcmOutput : public ThreadedPcmOutput {
public:
    using CounterSource = std::function<int64_t()>;

    NullPcmOutput();
    // The clock must outlive the output.
    explicit NullPcmOutput(plat::Clock& clock);
    explicit NullPcmOutput(CounterSource counter);
    ~NullPcmOutput() override;

    bool Open(uint32_t sampleRate, DoneHandler onDone, std::string* error) override;
    bool Write(const int16_t* samples, size_t count, uint64_t tag) override;
    size_t Outstanding() const override;
    // The hold is counted on the output's clock from the call itself.
    void SetPaused(bool paused) override;
    // Samples reported played (not counting dropped ones).
    uint64_t PlayedSamples() const;

private:
    struct Pending {
        uint64_t tag;
        size_t count;
        int64_t writtenNs;
    };
    void Run() override;

    CounterSource counter_;
    uint32_t sampleRate_ = 0;
    std::deque<Pending> queue_;
    int64_t headStartNs_ = -1;  // when the oldest buffer began to play; -1: not begun
    int64_t lastEndNs_ = 0;     // when the previous buffer ended
    int64_t heldSinceNs_ = -1;  // when a pause began; -1: not held
    uint64_t played_ = 0;
};

}  // namespace plat::audio
