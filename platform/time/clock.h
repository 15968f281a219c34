#pragma once
#include <cstdint>

namespace plat {

// Monotonic high-resolution counter in nanoseconds; PerformanceFrequency() is
// its ticks per second (always 1e9). Intervals are measured with it.
int64_t PerformanceCounter();
constexpr int64_t PerformanceFrequency() { return 1000000000; }

// The current UTC time as epoch seconds and microseconds.
struct UtcTime {
    int64_t seconds = 0;
    int32_t microseconds = 0;
};
UtcTime UtcNow();

}  // namespace plat
