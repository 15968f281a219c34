#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/sync/timeout.h"

namespace plat {

// Counting semaphore with a maximum count.
class Semaphore {
public:
    // A maximum below 1 is taken as 1; the initial count is kept within
    // 0..maximum.
    Semaphore(int32_t initialCount, int32_t maximumCount);

    // Adds count; refused (false, count unchanged) when the result would pass
    // the maximum or count is not positive. previous receives the count before.
    bool Release(int32_t count = 1, int32_t* previous = nullptr);
    // True when a unit was taken within timeoutMs (kInfinite: no limit).
    bool Wait(int timeoutMs);
    int32_t Count() const;

private:
    mutable std::mutex m_;
    std::condition_variable cv_;
    int32_t count_;
    const int32_t maximum_;
};

}  // namespace plat
