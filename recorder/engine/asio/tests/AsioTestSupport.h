#pragma once
// Fixtures of the ASIO host tests: the ramp test driver registered in the
// store, and a data callback that keeps every block it is given.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sync/event.h"
#include "recorder/engine/CQAudioElement.h"

namespace asio_test {

struct RampSettings {
    uint32_t inputs = 2;
    uint32_t bufferSize = 256;
    uint32_t sampleRate = 48000;
    uint32_t sampleType = 18;  // ASIOSTInt32LSB
    uint32_t switchCount = 100;
    uint32_t initFails = 0;
};

// Registers the ramp driver's class and its driver key with these settings.
bool RegisterRampDriver(const RampSettings& settings);
// Sets one DWORD of the ramp driver's key.
bool SetRampSetting(const char* name, uint32_t value);
// A driver key naming a class that nothing provides.
bool RegisterMissingDriver(const std::string& name);

// Keeps what every callback delivers; signals when `expected` blocks came.
class BlockCollector {
public:
    struct Block {
        int32_t channelCount = 0;
        int32_t bytesPerChannel = 0;
        int32_t filledBytes = 0;
        double startTime = 0.0;
        double duration = 0.0;
        double callbackTime = 0.0;  // wall clock when the callback began
    };

    explicit BlockCollector(int expected) : expected_(expected) {}
    static bool Callback(CQAudioElement* element, void* user);

    bool WaitDone(int timeoutMs) { return done_.Wait(timeoutMs); }
    std::vector<Block> blocks() const;
    std::vector<int16_t> samples(int channel) const;

private:
    void Take(CQAudioElement* element);

    const int expected_;
    mutable std::mutex mutex_;
    std::vector<Block> blocks_;
    std::vector<std::vector<int16_t>> samples_;
    plat::Event done_{plat::EventReset::Manual};
};

}  // namespace asio_test
