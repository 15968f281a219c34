#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

#include "platform/time/engine_clock.h"
#include "tools/testsupport/wait_until.h"

namespace testsupport {

// One step of simulated time: waits (in real time, generously) until
// `waiters` threads wait on the clock for a deadline still ahead, then moves
// the clock by stepNs. False when they did not all wait in time. A thread
// the step released stops counting at once, so consecutive steps never run
// ahead of it.
bool StepClock(plat::ManualClock& clock, int64_t stepNs, int waiters = 1,
               std::chrono::milliseconds deadline = kGenerousDeadline);
// n steps; false at the first that found too few waiters. `pace`, when
// given, must hold (waited for in real time, generously) before each step:
// it keeps simulated time behind a consumer the clock does not see (an
// encoder, a video thread).
bool StepClockTimes(plat::ManualClock& clock, int64_t stepNs, int n, int waiters = 1,
                    const std::function<bool()>& pace = {});
// Steps until condition holds, at most `limit` steps; whether it held. The
// condition is checked each time the waiters wait, so whatever the stepped
// threads do with a step before their next wait counts. pace as above.
bool StepClockUntil(plat::ManualClock& clock, int64_t stepNs, const std::function<bool()>& condition,
                    int limit, int waiters = 1, const std::function<bool()>& pace = {});

// Moves the clock one step each time the waiters wait, on a thread of its
// own, until stopped or destroyed (then joined): for a test thread that
// itself waits for something the stepped threads produce (a stop's
// completion). `pace`, when given, is checked (in real time) before each
// step: a step goes only once it holds, to keep simulated time behind a
// consumer the clock does not see.
class ClockDriver {
public:
    ClockDriver(plat::ManualClock& clock, int64_t stepNs, int waiters = 1, std::function<bool()> pace = {});
    ~ClockDriver();
    ClockDriver(const ClockDriver&) = delete;
    ClockDriver& operator=(const ClockDriver&) = delete;

    // Stops stepping and joins the thread; safe to repeat.
    void Stop();
    int64_t Steps() const { return steps_.load(); }

private:
    void Run();

    plat::ManualClock& clock_;
    const int64_t stepNs_;
    const int waiters_;
    const std::function<bool()> pace_;
    std::atomic<bool> running_{true};
    std::atomic<int64_t> steps_{0};
    std::thread thread_;
};

}  // namespace testsupport
