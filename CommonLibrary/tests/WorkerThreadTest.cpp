#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "CommonLibrary/CallbackAtTimedInterval.h"
#include "CommonLibrary/CallbackByEventTrigger.h"
#include "platform/messages/queue_target.h"
#include "platform/sync/event.h"
#include "platform/time/clock.h"
#include "tools/testsupport/wait_until.h"

namespace {

using namespace std::chrono_literals;

// What a callback sees and does, shared with the test thread.
struct Probe {
    std::atomic<int> calls{0};
    std::atomic<int> sleepMs{0};
    std::atomic<bool> alive{true};
    // While hold is set, a trigger callback blocks until the test sets release.
    std::atomic<bool> hold{false};
    plat::Event release{plat::EventReset::Manual};
    plat::Event entered{plat::EventReset::Auto};
    std::vector<int64_t> stamps;  // written by the worker only, read after Stop
};

void TriggerCallback(CallbackByEventTrigger*, plat::Event*, void* context) {
    auto* probe = static_cast<Probe*>(context);
    probe->entered.Set();
    if (probe->hold.load())
        probe->release.Wait(plat::kInfinite);
    std::this_thread::sleep_for(std::chrono::milliseconds(probe->sleepMs.load()));
    // Touches the probe after the wait: a stop that did not wait would let
    // the test free it first (AddressSanitizer reports that).
    EXPECT_TRUE(probe->alive.load());
    ++probe->calls;
}

void TimedCallback(CallbackAtTimedInterval*, void* context, int32_t* interval) {
    auto* probe = static_cast<Probe*>(context);
    probe->stamps.push_back(plat::PerformanceCounter());
    *interval = 1;  // a copy: must not change the worker's interval
    std::this_thread::sleep_for(std::chrono::milliseconds(probe->sleepMs.load()));
    ++probe->calls;
}

TEST(CallbackByEventTrigger, StartRunsAndASecondStartIsRefused) {
    Probe probe;
    plat::Event trigger(plat::EventReset::Auto);
    CallbackByEventTrigger worker;
    EXPECT_FALSE(worker.IsRunning());
    EXPECT_FALSE(worker.Stop());  // never started
    ASSERT_TRUE(worker.Start(&TriggerCallback, "TriggerTest", &probe, &trigger, 1000));
    EXPECT_TRUE(worker.IsRunning());
    EXPECT_NE(worker.GetThreadId(), 0u);
    EXPECT_FALSE(worker.Start(&TriggerCallback, "TriggerTest", &probe, &trigger, 1000));

    trigger.Set();
    ASSERT_TRUE(probe.entered.Wait(5000));
    EXPECT_TRUE(worker.Stop());
    EXPECT_FALSE(worker.IsRunning());
    EXPECT_EQ(probe.calls, 1);
    EXPECT_FALSE(worker.Stop());  // already ended
}

TEST(CallbackByEventTrigger, StopDuringASlowCallbackWaitsForIt) {
    auto probe = std::make_unique<Probe>();
    plat::Event trigger(plat::EventReset::Auto);
    CallbackByEventTrigger worker;
    probe->hold = true;
    ASSERT_TRUE(worker.Start(&TriggerCallback, "SlowStop", probe.get(), &trigger, 1000));
    trigger.Set();
    ASSERT_TRUE(probe->entered.Wait(5000));
    // The callback is released only once the stop has been asked for.
    std::atomic<bool> stopping{false};
    std::thread releaser([&] {
        testsupport::WaitUntil([&] { return stopping.load(); });
        probe->release.Set();
    });
    stopping = true;
    EXPECT_TRUE(worker.Stop());
    // The callback had finished when Stop returned.
    EXPECT_EQ(probe->calls, 1);
    releaser.join();
    probe->alive = false;
    probe.reset();
}

TEST(CallbackByEventTrigger, StopLongerThanTheSlowLimitStillJoins) {
    auto probe = std::make_unique<Probe>();
    plat::Event trigger(plat::EventReset::Auto);
    probe->sleepMs = WorkerThread::kSlowStopMs + 500;
    {
        CallbackByEventTrigger worker;
        ASSERT_TRUE(worker.Start(&TriggerCallback, "VerySlowStop", probe.get(), &trigger, 1000));
        trigger.Set();
        ASSERT_TRUE(probe->entered.Wait(5000));
        EXPECT_TRUE(worker.Stop());  // logs a slow-stop warning, then joins
    }
    EXPECT_EQ(probe->calls, 1);
}

TEST(CallbackByEventTrigger, DestructorJoinsARunningWorker) {
    auto probe = std::make_unique<Probe>();
    plat::Event trigger(plat::EventReset::Auto);
    probe->hold = true;
    std::thread releaser;
    {
        CallbackByEventTrigger worker;
        ASSERT_TRUE(worker.Start(&TriggerCallback, "DtorJoin", probe.get(), &trigger, 1000));
        trigger.Set();
        ASSERT_TRUE(probe->entered.Wait(5000));
        releaser = std::thread([&] { probe->release.Set(); });
    }
    releaser.join();
    EXPECT_EQ(probe->calls, 1);
}

TEST(CallbackByEventTrigger, TriggersWhileBusyCoalesce) {
    Probe probe;
    plat::Event trigger(plat::EventReset::Auto);
    CallbackByEventTrigger worker;
    probe.hold = true;
    ASSERT_TRUE(worker.Start(&TriggerCallback, "Coalesce", &probe, &trigger, 1000));
    trigger.Set();
    ASSERT_TRUE(probe.entered.Wait(5000));
    for (int i = 0; i < 5; ++i) trigger.Set();  // all while the first call is held
    probe.hold = false;
    probe.release.Set();
    ASSERT_TRUE(probe.entered.Wait(5000));       // at least one more call
    std::this_thread::sleep_for(300ms);           // room for any further calls
    EXPECT_TRUE(worker.Stop());
    EXPECT_EQ(probe.calls, 2);
}

TEST(CallbackByEventTrigger, TimeoutsAloneNeverCallBack) {
    Probe probe;
    plat::Event trigger(plat::EventReset::Auto);
    CallbackByEventTrigger worker;
    ASSERT_TRUE(worker.Start(&TriggerCallback, "Timeouts", &probe, &trigger, 20));
    std::this_thread::sleep_for(200ms);  // about ten timeouts
    EXPECT_TRUE(worker.IsRunning());
    EXPECT_TRUE(worker.Stop());
    EXPECT_EQ(probe.calls, 0);
}

// A trigger worker whose stop request the test can see.
class WatchedTrigger : public CallbackByEventTrigger {
public:
    bool StopRequested() { return stopEvent_.IsSet(); }
};

TEST(CallbackByEventTrigger, StopWinsOverAPendingTrigger) {
    Probe probe;
    plat::Event trigger(plat::EventReset::Auto);
    WatchedTrigger worker;
    probe.hold = true;
    ASSERT_TRUE(worker.Start(&TriggerCallback, "StopWins", &probe, &trigger, 1000));
    trigger.Set();
    ASSERT_TRUE(probe.entered.Wait(5000));
    trigger.Set();  // pending while the stop arrives
    // The callback returns only once the stop has been asked for, so both
    // the stop and the trigger are signalled when the worker next looks.
    std::thread releaser([&] {
        testsupport::WaitUntil([&] { return worker.StopRequested(); });
        probe.release.Set();
    });
    EXPECT_TRUE(worker.Stop());
    releaser.join();
    EXPECT_EQ(probe.calls, 1);
}

TEST(CallbackByEventTrigger, RestartAfterStopRunsAFreshThread) {
    Probe probe;
    plat::Event trigger(plat::EventReset::Auto);
    CallbackByEventTrigger worker;
    for (int round = 1; round <= 3; ++round) {
        ASSERT_TRUE(worker.Start(&TriggerCallback, "Restart", &probe, &trigger, 1000)) << round;
        trigger.Set();
        ASSERT_TRUE(probe.entered.Wait(5000));
        EXPECT_TRUE(worker.Stop());
        EXPECT_EQ(probe.calls, round);
    }
}

TEST(CallbackByEventTrigger, EndNotificationIsPostedOnceWithContextAndWorker) {
    Probe probe;
    plat::Event trigger(plat::EventReset::Auto);
    plat::msg::QueueTarget owner;
    CallbackByEventTrigger worker;
    constexpr uint32_t kEnded = 0x0400 + 77;
    ASSERT_TRUE(worker.Start(&TriggerCallback, "Notify", &probe, &trigger, 1000, owner.Id(), kEnded));
    EXPECT_EQ(owner.Pending(), 0u);
    EXPECT_TRUE(worker.Stop());
    ASSERT_EQ(owner.Pending(), 1u);
    plat::msg::Message m;
    ASSERT_TRUE(owner.Get(&m, 0));
    EXPECT_EQ(m.id, kEnded);
    EXPECT_EQ(m.wParam, reinterpret_cast<plat::msg::WParam>(&probe));
    EXPECT_EQ(m.lParam, reinterpret_cast<plat::msg::LParam>(&worker));
}

void StopSelf(CallbackByEventTrigger* worker, plat::Event*, void* context) {
    auto* probe = static_cast<Probe*>(context);
    EXPECT_FALSE(worker->Stop());  // only asks; the worker ends after this call
    EXPECT_FALSE(worker->Start(&StopSelf, "Self", context, nullptr, 1000));
    ++probe->calls;
    probe->entered.Set();
}

TEST(CallbackByEventTrigger, ACallbackMayStopItsOwnWorker) {
    Probe probe;
    plat::Event trigger(plat::EventReset::Auto);
    CallbackByEventTrigger worker;
    ASSERT_TRUE(worker.Start(&StopSelf, "Self", &probe, &trigger, 1000));
    trigger.Set();
    ASSERT_TRUE(probe.entered.Wait(5000));
    EXPECT_TRUE(worker.Stop());
    EXPECT_EQ(probe.calls, 1);
}

TEST(CallbackByEventTrigger, ConcurrentStartsAndStopsStayConsistent) {
    Probe probe;
    plat::Event trigger(plat::EventReset::Auto);
    CallbackByEventTrigger worker;
    std::atomic<int> started{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                if (worker.Start(&TriggerCallback, "Race", &probe, &trigger, 5)) ++started;
                trigger.Set();
                worker.IsRunning();
                worker.Stop();
            }
        });
    }
    for (auto& th : threads) th.join();
    worker.Stop();
    EXPECT_FALSE(worker.IsRunning());
    EXPECT_GE(started, 1);
}

TEST(CallbackAtTimedInterval, CallsAtTheIntervalFromTheEndOfEachCall) {
    Probe probe;
    CallbackAtTimedInterval worker;
    probe.sleepMs = 20;
    ASSERT_TRUE(worker.Start(&TimedCallback, "Timed", &probe, 40));
    EXPECT_FALSE(worker.Start(&TimedCallback, "Timed", &probe, 40));
    // 60 ms per round (40 ms wait + 20 ms callback); how many in a given time
    // depends on the machine's load, the spacing does not.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return probe.calls.load() >= 5; }));
    EXPECT_TRUE(worker.Stop());
    ASSERT_GE(probe.stamps.size(), 5u);
    for (size_t i = 1; i < probe.stamps.size(); ++i) {
        const double gapMs = (probe.stamps[i] - probe.stamps[i - 1]) / 1e6;
        EXPECT_GE(gapMs, 59.0) << i;  // never sooner than callback + interval
    }
}

TEST(CallbackAtTimedInterval, StopEndsTheWaitAndNotifies) {
    Probe probe;
    plat::msg::QueueTarget owner;
    CallbackAtTimedInterval worker;
    ASSERT_TRUE(worker.Start(&TimedCallback, "TimedLong", &probe, 60000, owner.Id(), 0x0401));
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(worker.Stop());
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2000ms);
    EXPECT_EQ(probe.calls, 0);
    EXPECT_EQ(owner.Pending(), 1u);
}

}  // namespace
