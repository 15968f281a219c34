/*
 * Checks which event WaitAny reports and which signal it uses up, first with events set beforehand
 * on one thread, then with setters and waiters racing on real threads. The result is a position in
 * the list: the earliest signalled entry wins and later ones stay set for another call. WaitAny
 * calls in the threaded tests have long but finite timeouts, so a lost wake-up fails an
 * expectation.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/sync/event.h"
#include "tools/testsupport/wait_until.h"

namespace {

using plat::Event;
using plat::EventReset;
using plat::WaitAny;

TEST(WaitAny, StopEventWinsWhenBothAreSignalledAndOnlyItIsConsumed) {
    for (EventReset stopReset : {EventReset::Manual, EventReset::Auto}) {
        Event stop(stopReset);
        Event trigger(EventReset::Auto);
        trigger.Set();
        stop.Set();
        EXPECT_EQ(WaitAny({&stop, &trigger}, 0), 0);
        EXPECT_TRUE(trigger.IsSet()) << "the losing event must keep its signal";
        // A manual-reset event stays set after the wait that reports it; an auto-reset one is
        // cleared by it.
        EXPECT_EQ(stop.IsSet(), stopReset == EventReset::Manual);
    }
}

TEST(WaitAny, ReturnsTheSignalledIndexAndConsumesIt) {
    Event a(EventReset::Auto), b(EventReset::Auto), c(EventReset::Auto);
    c.Set();
    EXPECT_EQ(WaitAny({&a, &b, &c}, 0), 2);
    EXPECT_FALSE(c.IsSet());
    b.Set();
    c.Set();
    // With b and c both set, this call takes only b, the next finds c still set, and the third
    // finds nothing.
    EXPECT_EQ(WaitAny({&a, &b, &c}, 0), 1);
    EXPECT_EQ(WaitAny({&a, &b, &c}, 0), 2);
    EXPECT_EQ(WaitAny({&a, &b, &c}, 0), plat::kWaitTimeout);
}

TEST(WaitAny, TimesOutWhenNothingIsSignalled) {
    Event stop(EventReset::Manual), trigger(EventReset::Auto);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitAny({&stop, &trigger}, 50), plat::kWaitTimeout);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    // An empty list must return even with kInfinite, as no event could ever end that wait.
    EXPECT_EQ(WaitAny({}, plat::kInfinite), plat::kWaitTimeout);
    EXPECT_EQ(WaitAny({nullptr, &trigger}, 0), plat::kWaitTimeout);
}

TEST(WaitAny, WakesForAnEventSetWhileWaiting) {
    Event stop(EventReset::Manual), trigger(EventReset::Auto);
    std::thread setter([&] { trigger.Set(); });
    EXPECT_EQ(WaitAny({&stop, &trigger}, 10000), 1);
    setter.join();
}

// The worker pattern: a loop waiting on {stop, trigger}. Every trigger set by
// the producer, racing the worker's wait, must be seen; then stop ends it.
TEST(WaitAny, WorkerLoopSeesEveryTriggerRacingItsWaitThenStops) {
    Event stop(EventReset::Manual), trigger(EventReset::Auto), ack(EventReset::Auto);
    constexpr int kTriggers = 20000;
    std::atomic<int> handled{0};
    std::atomic<bool> timedOut{false};
    std::thread worker([&] {
        for (;;) {
            const int r = WaitAny({&stop, &trigger}, 5000);
            if (r == 0)
                return;
            if (r == plat::kWaitTimeout) {
                timedOut = true;
                return;
            }
            ++handled;
            ack.Set();
        }
    });
    int acked = 0;
    for (int i = 0; i < kTriggers; ++i) {
        trigger.Set();
        // The ack must come before the next Set: two Sets with no wait between them leave an
        // auto-reset event signalled just once.
        if (!ack.Wait(5000))
            break;
        ++acked;
    }
    stop.Set();
    worker.join();
    EXPECT_FALSE(timedOut.load());
    EXPECT_EQ(acked, kTriggers);
    EXPECT_EQ(handled.load(), kTriggers);
}

// Several threads wait on the same auto-reset trigger through WaitAny, each
// beside its own stop event: each Set is taken by exactly one of them.
TEST(WaitAny, SharedAutoResetTriggerIsTakenOncePerSet) {
    Event trigger(EventReset::Auto);
    Event stop(EventReset::Manual);
    std::atomic<int> taken{0};
    std::thread waiters[4];
    for (auto& t : waiters)
        t = std::thread([&] {
            while (WaitAny({&stop, &trigger}, 10000) == 1)
                ++taken;
        });
    constexpr int kSets = 2000;
    for (int i = 0; i < kSets; ++i) {
        trigger.Set();
        // Wait until one waiter took it, so that sets do not coalesce.
        ASSERT_TRUE(testsupport::WaitUntil([&] { return !trigger.IsSet(); }));
    }
    // IsSet can turn false before the waiter reaches ++taken, so the count may lag here; an extra
    // take shows in the exact comparison after the joins.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return taken.load() >= kSets; }));
    // Manual reset lets this one Set end all four loops.
    stop.Set();
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(taken.load(), kSets);
}

}  // namespace
