#include "platform/time/engine_clock.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>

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

// Holds the thread that takes SIGUSR1 inside the signal handler until the
// test posts `release`: a thread woken by the clock that does not get to run.
struct HeldThread {
    static inline sem_t entered;
    static inline sem_t release;
    static void Handler(int) {
        sem_post(&entered);
        while (sem_wait(&release) != 0) {
        }
    }
};

// The test's step is "wait for the paced thread to wait, then move time".
// A waiter released by Advance stops counting at once: while its thread has
// not yet run again (held here in a signal handler), a second step must not
// find it waiting and rush time ahead of it.
TEST(ManualClockTest, AWaiterReleasedByAdvanceNoLongerCountsBeforeItRuns) {
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer may hold a signal until the thread leaves its blocking
    // call, which here never comes: the thread could not be held in its wait.
    GTEST_SKIP() << "signals are deferred under ThreadSanitizer";
#endif
    ASSERT_EQ(sem_init(&HeldThread::entered, 0, 0), 0);
    ASSERT_EQ(sem_init(&HeldThread::release, 0, 0), 0);
    struct sigaction action = {};
    action.sa_handler = &HeldThread::Handler;
    sigemptyset(&action.sa_mask);
    struct sigaction previous = {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

    plat::ManualClock clock;
    plat::ClockWake wake;
    std::atomic<int> passed{0};
    std::thread paced([&] {
        for (int64_t k = 1; k <= 2; ++k) {
            if (!clock.WaitUntil(k * 10'000'000, wake)) return;
            ++passed;
        }
    });
    ASSERT_TRUE(clock.WaitForWaiters(1));
    // The thread is blocked in its first wait; hold it there.
    ASSERT_EQ(pthread_kill(paced.native_handle(), SIGUSR1), 0);
    while (sem_wait(&HeldThread::entered) != 0) {
    }
    clock.Advance(10'000'000);
    EXPECT_EQ(clock.Waiters(), 0) << "a released waiter still counted";
    EXPECT_FALSE(clock.WaitForWaiters(1, 200)) << "the step would run ahead of the paced thread";
    EXPECT_EQ(passed.load(), 0);

    sem_post(&HeldThread::release);
    // Once it runs, it passes the first deadline and waits for the second.
    ASSERT_TRUE(clock.WaitForWaiters(1));
    EXPECT_EQ(passed.load(), 1);
    // A step short of the deadline leaves it waiting and counted.
    clock.Advance(5'000'000);
    EXPECT_EQ(clock.Waiters(), 1);
    clock.Advance(5'000'000);
    paced.join();
    EXPECT_EQ(passed.load(), 2);
    EXPECT_EQ(clock.Waiters(), 0);
    sigaction(SIGUSR1, &previous, nullptr);
    sem_destroy(&HeldThread::entered);
    sem_destroy(&HeldThread::release);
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
