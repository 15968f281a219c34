#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace plat {

// A stop flag that wakes a thread blocked in Clock::WaitUntil, whatever the
// clock. One per waiting thread (a capture thread, a timer); Request may be
// called from any thread.
class ClockWake {
public:
    void Request();
    void Reset();
    bool Requested();

private:
    friend class SystemClockImpl;
    friend class ManualClock;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool requested_ = false;
};

// The time the engine reads: wall time, a monotonic counter and a wait for a
// counter instant. Programs use SystemClock(); tests give a ManualClock and
// move time themselves, so pacing, stop instants and frame rates run in
// simulated time. Every member is safe from any thread.
class Clock {
public:
    virtual ~Clock() = default;
    // UTC epoch seconds with microseconds.
    virtual double WallSeconds() = 0;
    // Monotonic nanoseconds; only differences mean something.
    virtual int64_t CounterNs() = 0;
    // Blocks until CounterNs() reaches deadlineNs (true) or wake is requested
    // (false; a request made before the call counts).
    virtual bool WaitUntil(int64_t deadlineNs, ClockWake& wake) = 0;
};

// The machine's clocks: clock_gettime(CLOCK_REALTIME) and the performance counter.
Clock& SystemClock();

// Time that moves only when the test moves it. Starts at the given wall time
// and counter 0; both advance together.
class ManualClock : public Clock {
public:
    explicit ManualClock(double wallStart = 1.7e9) : wallStart_(wallStart) {}

    double WallSeconds() override;
    int64_t CounterNs() override;
    bool WaitUntil(int64_t deadlineNs, ClockWake& wake) override;

    // Moves both clocks forward and wakes every waiter whose deadline passed.
    // Those waiters stop counting at once, before their threads run again: a
    // thread counts only while it waits for a deadline still ahead.
    void Advance(int64_t ns);
    void AdvanceSeconds(double seconds) { Advance(static_cast<int64_t>(seconds * 1e9)); }
    // Threads blocked in WaitUntil for a deadline not yet reached.
    int Waiters();
    // Blocks until at least n threads wait in WaitUntil for a deadline not
    // yet reached (a test's way to know a paced thread has reached its next
    // wait before moving time); false when that did not happen within
    // timeoutMs of real time.
    bool WaitForWaiters(int n, int timeoutMs = 60000);

private:
    // One blocked WaitUntil; lives on the waiting thread's stack.
    struct Waiter {
        ClockWake* wake;
        int64_t deadlineNs;
    };

    std::mutex mutex_;
    std::condition_variable waitersChanged_;
    const double wallStart_;
    std::atomic<int64_t> now_{0};
    // The counted waiters; Advance takes out those whose deadline it passed.
    std::vector<Waiter*> waiting_;
};

}  // namespace plat
