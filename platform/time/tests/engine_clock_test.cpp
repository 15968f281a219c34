#include "platform/time/engine_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/time/clock.h"

namespace {

TEST(ManualClockTest, AWaitReturnsOnlyWhenTimeReachesItsDeadline) {
    plat::ManualClock clock(1000.0);
    plat::ClockWake wake;
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = clock.WaitUntil(2'000'000'000, wake) ? 1 : 0; });
    clock.WaitForWaiters(1);
    clock.AdvanceSeconds(1.5);
    // Still short of the deadline: the waiter stays registered.
    clock.WaitForWaiters(1);
    EXPECT_EQ(result.load(), -1);
    clock.AdvanceSeconds(0.5);
    waiter.join();
    EXPECT_EQ(result.load(), 1);
    EXPECT_DOUBLE_EQ(clock.WallSeconds(), 1002.0);
    EXPECT_EQ(clock.CounterNs(), 2'000'000'000);
    EXPECT_EQ(clock.Waiters(), 0);
}

TEST(ManualClockTest, AWakeRequestEndsTheWaitWithoutTimeMoving) {
    plat::ManualClock clock;
    plat::ClockWake wake;
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = clock.WaitUntil(1, wake) ? 1 : 0; });
    clock.WaitForWaiters(1);
    wake.Request();
    waiter.join();
    EXPECT_EQ(result.load(), 0);
    // A request made before the wait counts too, until reset.
    EXPECT_FALSE(clock.WaitUntil(5, wake));
    wake.Reset();
    EXPECT_TRUE(clock.WaitUntil(0, wake));
}

TEST(SystemClockTest, ReadsTheMachineClocksAndWakesEarlyOnRequest) {
    plat::Clock& clock = plat::SystemClock();
    const plat::UtcTime utc = plat::UtcNow();
    EXPECT_NEAR(clock.WallSeconds(), static_cast<double>(utc.seconds), 5.0);
    const int64_t start = clock.CounterNs();
    plat::ClockWake wake;
    EXPECT_TRUE(clock.WaitUntil(start + 1'000'000, wake));
    EXPECT_GE(clock.CounterNs() - start, 1'000'000);
    // Far in the future, but the request was made first: returns at once.
    wake.Request();
    EXPECT_FALSE(clock.WaitUntil(start + 3'600'000'000'000, wake));
}

}  // namespace
