#include "platform/time/engine_clock.h"

#include <algorithm>
#include <chrono>

#include "platform/time/clock.h"

namespace plat {

void ClockWake::Request() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requested_ = true;
    }
    cv_.notify_all();
}

void ClockWake::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    requested_ = false;
}

bool ClockWake::Requested() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requested_;
}

class SystemClockImpl : public Clock {
public:
    double WallSeconds() override {
        const UtcTime now = UtcNow();
        return static_cast<double>(now.seconds) + now.microseconds / 1e6;
    }
    int64_t CounterNs() override { return PerformanceCounter(); }
    bool WaitUntil(int64_t deadlineNs, ClockWake& wake) override {
        // The counter and steady_clock share CLOCK_MONOTONIC; the deadline is
        // carried over as a distance so that nothing relies on that.
        const auto due = std::chrono::steady_clock::now() + std::chrono::nanoseconds(deadlineNs - CounterNs());
        std::unique_lock<std::mutex> lock(wake.mutex_);
        return !wake.cv_.wait_until(lock, due, [&] { return wake.requested_; });
    }
};

Clock& SystemClock() {
    static SystemClockImpl clock;
    return clock;
}

double ManualClock::WallSeconds() { return wallStart_ + static_cast<double>(now_.load()) / 1e9; }

int64_t ManualClock::CounterNs() { return now_.load(); }

bool ManualClock::WaitUntil(int64_t deadlineNs, ClockWake& wake) {
    Waiter self{&wake, deadlineNs};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (now_.load() < deadlineNs) waiting_.push_back(&self);
    }
    waitersChanged_.notify_all();
    bool reached = false;
    {
        std::unique_lock<std::mutex> lock(wake.mutex_);
        // Advance updates the time before it takes the wake's lock to
        // notify, so a deadline passed meanwhile is seen here.
        wake.cv_.wait(lock, [&] {
            if (wake.requested_) return true;
            reached = now_.load() >= deadlineNs;
            return reached;
        });
    }
    {
        // Still listed after a wake request; Advance has taken it out when
        // the deadline passed.
        std::lock_guard<std::mutex> lock(mutex_);
        const auto at = std::find(waiting_.begin(), waiting_.end(), &self);
        if (at != waiting_.end()) waiting_.erase(at);
    }
    waitersChanged_.notify_all();
    return reached;
}

void ManualClock::Advance(int64_t ns) {
    // Lock order: the clock's, then a wake's. The time changes before any
    // waiter is notified, and a waiter is only used while it is listed (it
    // leaves WaitUntil only after it took the clock's lock).
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const int64_t now = now_.fetch_add(std::max<int64_t>(ns, 0)) + std::max<int64_t>(ns, 0);
        for (auto it = waiting_.begin(); it != waiting_.end();) {
            Waiter* waiter = *it;
            if (waiter->deadlineNs > now) {
                ++it;
                continue;
            }
            it = waiting_.erase(it);
            std::lock_guard<std::mutex> wakeLock(waiter->wake->mutex_);
            waiter->wake->cv_.notify_all();
        }
    }
    waitersChanged_.notify_all();
}

int ManualClock::Waiters() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(waiting_.size());
}

bool ManualClock::WaitForWaiters(int n, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return waitersChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                    [&] { return static_cast<int>(waiting_.size()) >= n; });
}

}  // namespace plat
