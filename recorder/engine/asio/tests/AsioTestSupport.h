#pragma once
// Fixtures of the ASIO host tests: the ramp test driver registered in the
// store, and a data callback that keeps every block it is given.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sync/event.h"
#include "platform/time/engine_clock.h"
#include "recorder/engine/CQAudioElement.h"

namespace asio_test {

struct RampSettings {
    uint32_t inputs = 2;
    uint32_t bufferSize = 256;
    uint32_t sampleRate = 48000;
    uint32_t sampleType = 18;  // ASIOSTInt32LSB
    uint32_t switchCount = 100;
    uint32_t initFails = 0;
    // Paced on a clock (UseRampClock): buffers lost (kind 1) or handed over
    // late at once (kind 2) from switch stallAt for stallSwitches.
    uint32_t stallAt = 0xFFFFFFFFu;
    uint32_t stallSwitches = 0;
    uint32_t stallKind = 0;
};

// Registers the ramp driver's class and its driver key with these settings.
bool RegisterRampDriver(const RampSettings& settings);
// Sets one DWORD of the ramp driver's key.
bool SetRampSetting(const char* name, uint32_t value);
// The clock the ramp drivers started from now on pace their buffer
// switches by (null: as fast as the host takes them). False when the
// driver's library cannot be loaded.
bool UseRampClock(plat::Clock* clock);
// A driver key naming a class that nothing provides.
bool RegisterMissingDriver(const std::string& name);

// Keeps what every callback delivers; signals when `expected` blocks came.
// With a clock it notes the clock's time at each callback and, for a driver
// that delivers as fast as it is taken, moves the clock on by each block's
// duration, so that the blocks come at the audio's own pace on it.
class BlockCollector {
public:
    struct Block {
        int32_t channelCount = 0;
        int32_t bytesPerChannel = 0;
        int32_t filledBytes = 0;
        double startTime = 0.0;
        double duration = 0.0;
        double callbackTime = 0.0;  // the clock's wall time when the callback began
    };

    explicit BlockCollector(int expected, plat::ManualClock* clock = nullptr, bool paceClock = false)
        : expected_(expected), clock_(clock), paceClock_(paceClock) {}
    static bool Callback(CQAudioElement* element, void* user);

    bool WaitDone(int timeoutMs) { return done_.Wait(timeoutMs); }
    std::vector<Block> blocks() const;
    std::vector<int16_t> samples(int channel) const;

private:
    void Take(CQAudioElement* element);

    const int expected_;
    plat::ManualClock* const clock_;
    const bool paceClock_;
    mutable std::mutex mutex_;
    std::vector<Block> blocks_;
    std::vector<std::vector<int16_t>> samples_;
    plat::Event done_{plat::EventReset::Manual};
};

}  // namespace asio_test
