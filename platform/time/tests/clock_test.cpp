#include "platform/time/clock.h"

#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <thread>

namespace {

TEST(Clock, PerformanceCounterCountsNanosecondsMonotonically) {
    static_assert(plat::PerformanceFrequency() == 1000000000);
    const int64_t before = plat::PerformanceCounter();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int64_t after = plat::PerformanceCounter();
    EXPECT_GE(after - before, 20 * 1000000);
    // Never behind the previous reading.
    int64_t last = after;
    for (int i = 0; i < 1000; ++i) {
        const int64_t now = plat::PerformanceCounter();
        ASSERT_GE(now, last);
        last = now;
    }
}

// The bounds are read from the fine wall clock: time() reads the kernel's
// coarse copy, which may still hold the previous second for a tick after the
// fine clock has passed it.
time_t WallSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec;
}

TEST(Clock, UtcNowIsTheWallClockWithMicroseconds) {
    const time_t before = WallSeconds();
    const plat::UtcTime now = plat::UtcNow();
    const time_t after = WallSeconds();
    EXPECT_GE(now.seconds, before);
    EXPECT_LE(now.seconds, after);
    EXPECT_GE(now.microseconds, 0);
    EXPECT_LT(now.microseconds, 1000000);

    // Successive readings a few milliseconds apart differ below the second.
    const plat::UtcTime a = plat::UtcNow();
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    const plat::UtcTime b = plat::UtcNow();
    const int64_t deltaUs = (b.seconds - a.seconds) * 1000000 + (b.microseconds - a.microseconds);
    EXPECT_GE(deltaUs, 3000);
    EXPECT_LT(deltaUs, 1000000);
}

}  // namespace
