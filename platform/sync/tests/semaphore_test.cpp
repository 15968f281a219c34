/*
 * Checks the limits of the count, the clamping in the constructor, and waits that succeed, time
 * out or are woken by another thread. Refused releases are followed by a look at the count or by a
 * further release, to show that nothing was added.
 */
#include "platform/sync/semaphore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <thread>

namespace {

using plat::Semaphore;

TEST(Semaphore, ReleasePastTheMaximumIsRefusedAndLeavesTheCount) {
    Semaphore s(1, 3);
    int32_t previous = -1;
    EXPECT_TRUE(s.Release(2, &previous));
    EXPECT_EQ(previous, 1);
    EXPECT_EQ(s.Count(), 3);

    previous = -1;
    EXPECT_FALSE(s.Release(1, &previous));
    // The count is reported even when the release is refused.
    EXPECT_EQ(previous, 3);
    EXPECT_EQ(s.Count(), 3);

    EXPECT_TRUE(s.Wait(0));
    EXPECT_FALSE(s.Release(2));  // 2 + 2 > 3
    EXPECT_EQ(s.Count(), 2);
}

TEST(Semaphore, NonPositiveReleaseIsRefused) {
    Semaphore s(1, 5);
    EXPECT_FALSE(s.Release(0));
    EXPECT_FALSE(s.Release(-1));
    EXPECT_EQ(s.Count(), 1);
}

TEST(Semaphore, HugeReleaseDoesNotOverflow) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    Semaphore s(1, kMax);
    // The count is 1, so the room left is kMax - 1 and kMax is refused; adding first would
    // overflow int32_t.
    EXPECT_FALSE(s.Release(kMax));
    EXPECT_TRUE(s.Release(kMax - 1));
    EXPECT_EQ(s.Count(), kMax);
    EXPECT_FALSE(s.Release(1));
}

TEST(Semaphore, ConstructorKeepsCountsInRange) {
    struct Case {
        int32_t initial, maximum, expectedCount, releasable;
    };
    // In {-2, 3} the count becomes 0 and leaves room for 3. In {2, -4} the maximum becomes 1 and
    // the count is cut to 1, so there is no room.
    for (const Case c : {Case{5, 3, 3, 0}, Case{-2, 3, 0, 3}, Case{0, 0, 0, 1}, Case{2, -4, 1, 0}}) {
        Semaphore s(c.initial, c.maximum);
        EXPECT_EQ(s.Count(), c.expectedCount) << c.initial << "/" << c.maximum;
        if (c.releasable > 0) {
            EXPECT_TRUE(s.Release(c.releasable));
        }
        // The semaphore is full by now in each case, so one more unit must be refused.
        EXPECT_FALSE(s.Release(1)) << c.initial << "/" << c.maximum;
    }
}

TEST(Semaphore, WaitTakesOneUnitAndTimesOutAtZero) {
    Semaphore s(2, 2);
    EXPECT_TRUE(s.Wait(0));
    EXPECT_TRUE(s.Wait(plat::kInfinite));
    EXPECT_EQ(s.Count(), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(s.Wait(50));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
}

TEST(Semaphore, ReleaseWakesAWaitingThread) {
    Semaphore s(0, 1);
    // The count keeps the unit if the release comes first, so the order of the two threads does
    // not matter.
    std::thread releaser([&] { s.Release(); });
    EXPECT_TRUE(s.Wait(10000));
    releaser.join();
    EXPECT_EQ(s.Count(), 0);
}

}  // namespace
