/*
 * Exercises both kinds of event, first on one thread with polls and short waits, then across
 * threads. The tests with several waiters and the ping-pong test bound their waits to seconds, so
 * a lost wake-up ends in a failed expectation instead of a hang.
 */
#include "platform/sync/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "tools/testsupport/wait_until.h"

namespace {

using plat::Event;
using plat::EventReset;
using Clock = std::chrono::steady_clock;

TEST(Event, ManualResetStaysSignalledUntilReset) {
    Event e(EventReset::Manual);
    EXPECT_FALSE(e.Wait(0));
    e.Set();
    EXPECT_TRUE(e.Wait(0));
    EXPECT_TRUE(e.Wait(0));
    EXPECT_TRUE(e.IsSet());
    e.Reset();
    EXPECT_FALSE(e.IsSet());
    EXPECT_FALSE(e.Wait(0));
}

TEST(Event, AutoResetCoalescesSeveralSetsIntoOneWake) {
    Event e(EventReset::Auto);
    e.Set();
    e.Set();
    e.Set();
    EXPECT_TRUE(e.IsSet());  // looking does not consume
    EXPECT_TRUE(e.Wait(0));
    EXPECT_FALSE(e.IsSet());
    EXPECT_FALSE(e.Wait(0));
}

TEST(Event, InitialStateIsKept) {
    struct Case {
        EventReset reset;
        bool initial;
        bool secondWait;
    };
    // The second wait tells the kinds apart: after an initial signal it succeeds for a
    // manual-reset event and fails for an auto-reset one, whose first wait took the signal.
    for (const Case c : {Case{EventReset::Manual, true, true}, Case{EventReset::Auto, true, false},
                         Case{EventReset::Manual, false, false}, Case{EventReset::Auto, false, false}}) {
        Event e(c.reset, c.initial);
        EXPECT_EQ(e.Wait(0), c.initial);
        EXPECT_EQ(e.Wait(0), c.secondWait);
    }
}

TEST(Event, WaitTimesOutAfterTheGivenTime) {
    Event e(EventReset::Auto);
    // Read before the wait starts, so the measured span includes the whole wait and cannot come
    // out shorter than it.
    const auto start = Clock::now();
    EXPECT_FALSE(e.Wait(60));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(60));
}

TEST(Event, InfiniteWaitWakesWhenAnotherThreadSets) {
    Event e(EventReset::Auto);
    // The Set may come before or after the wait begins; the signal is kept until a wait takes it,
    // so either order must succeed.
    std::thread setter([&] { e.Set(); });
    EXPECT_TRUE(e.Wait(plat::kInfinite));
    setter.join();
    EXPECT_FALSE(e.IsSet());
}

TEST(Event, ManualResetWakesEveryWaiter) {
    Event go(EventReset::Manual);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            if (go.Wait(10000))
                ++woken;
        });
    const auto setAt = Clock::now();
    // Some threads may not be waiting yet. They still get through, because nothing resets the
    // event.
    go.Set();
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(woken.load(), 4);
    // Woken by the Set, not found signalled when their wait ran out.
    EXPECT_LT(Clock::now() - setAt, std::chrono::seconds(5));
}

TEST(Event, AutoResetWakesOneWaiterPerSet) {
    Event e(EventReset::Auto);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            if (e.Wait(10000))
                ++woken;
        });
    e.Set();
    // One Set wakes one waiter, however long the others wait.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return woken.load() >= 1; }));
    // The waiter cleared the signal under the event lock before it raised woken, so the event must
    // read as unset by now.
    EXPECT_FALSE(e.IsSet());
    EXPECT_EQ(woken.load(), 1);
    // Two waiters are left and each needs a Set of its own. The loop holds back the next Set until
    // the last one was taken; otherwise two Sets could merge and leave a waiter to time out.
    for (int i = 0; i < 2; ++i) {
        e.Set();
        // Sets made before a waiter takes the first one coalesce.
        while (e.IsSet())
            std::this_thread::yield();
    }
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(woken.load(), 3);
}

// Two threads hand a turn back and forth; a lost wake-up leaves both waiting
// and shows as a timed-out wait.
TEST(Event, PingPongLosesNoWakeUp) {
    Event ping(EventReset::Auto);
    Event pong(EventReset::Auto);
    constexpr int kRounds = 20000;
    std::atomic<bool> otherTimedOut{false};
    std::thread other([&] {
        for (int i = 0; i < kRounds; ++i) {
            if (!ping.Wait(5000)) {
                otherTimedOut = true;
                return;
            }
            pong.Set();
        }
    });
    int completed = 0;
    for (int i = 0; i < kRounds; ++i) {
        ping.Set();
        // Leaving early also stops the pings, so the other thread's wait times out and the join
        // below still returns.
        if (!pong.Wait(5000))
            break;
        ++completed;
    }
    other.join();
    EXPECT_FALSE(otherTimedOut.load());
    EXPECT_EQ(completed, kRounds);
}

}  // namespace
