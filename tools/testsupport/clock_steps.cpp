#include "tools/testsupport/clock_steps.h"

namespace testsupport {

bool StepClock(plat::ManualClock& clock, int64_t stepNs, int waiters, std::chrono::milliseconds deadline) {
    if (!clock.WaitForWaiters(waiters, static_cast<int>(deadline.count()))) return false;
    clock.Advance(stepNs);
    return true;
}

bool StepClockTimes(plat::ManualClock& clock, int64_t stepNs, int n, int waiters,
                    const std::function<bool()>& pace) {
    for (int k = 0; k < n; ++k) {
        if (pace && !WaitUntil(pace)) return false;
        if (!StepClock(clock, stepNs, waiters)) return false;
    }
    return true;
}

bool StepClockUntil(plat::ManualClock& clock, int64_t stepNs, const std::function<bool()>& condition, int limit,
                    int waiters, const std::function<bool()>& pace) {
    for (int k = 0; k < limit; ++k) {
        // Checked while the stepped threads wait: what they do with a step
        // before their next wait is done by then.
        if (!clock.WaitForWaiters(waiters, static_cast<int>(kGenerousDeadline.count()))) return condition();
        if (condition()) return true;
        if (pace && !WaitUntil(pace)) return condition();
        clock.Advance(stepNs);
    }
    return condition();
}

ClockDriver::ClockDriver(plat::ManualClock& clock, int64_t stepNs, int waiters, std::function<bool()> pace)
    : clock_(clock), stepNs_(stepNs), waiters_(waiters), pace_(std::move(pace)), thread_([this] { Run(); }) {}

ClockDriver::~ClockDriver() { Stop(); }

void ClockDriver::Stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
}

void ClockDriver::Run() {
    // Short real-time waits, so that a stop is noticed soon; nobody waiting
    // (the stepped thread has ended) is no error here.
    while (running_.load()) {
        if (pace_ && !pace_()) {
            WaitUntil([&] { return pace_() || !running_.load(); }, std::chrono::milliseconds(100));
            continue;
        }
        if (clock_.WaitForWaiters(waiters_, 100)) {
            clock_.Advance(stepNs_);
            ++steps_;
        }
    }
}

}  // namespace testsupport
