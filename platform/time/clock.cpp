/*
 * Reads clock_gettime: the monotonic clock as one nanosecond count, the real-time clock as epoch
 * seconds plus microseconds, cutting 1999 ns to 1.
 */
#include "platform/time/clock.h"

#include <time.h>

namespace plat {

int64_t PerformanceCounter() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

UtcTime UtcNow() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    UtcTime now;
    now.seconds = ts.tv_sec;
    now.microseconds = static_cast<int32_t>(ts.tv_nsec / 1000);
    return now;
}

}  // namespace plat
