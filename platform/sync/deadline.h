#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace plat::detail {

// The end of a wait given in milliseconds, measured on the monotonic clock so
// that setting the wall clock neither shortens nor stretches a wait.
class Deadline {
public:
    explicit Deadline(int timeoutMs)
        : infinite_(timeoutMs < 0),
          at_(std::chrono::steady_clock::now() + std::chrono::milliseconds(infinite_ ? 0 : timeoutMs)) {}

    bool Infinite() const { return infinite_; }
    bool Passed() const { return !infinite_ && std::chrono::steady_clock::now() >= at_; }

    // One wait on cv; returns when notified, spuriously, or at the deadline.
    // The caller re-checks its condition and Passed() in a loop.
    void WaitOn(std::condition_variable& cv, std::unique_lock<std::mutex>& lock) const {
        if (infinite_)
            cv.wait(lock);
        else
            cv.wait_until(lock, at_);
    }

private:
    bool infinite_;
    std::chrono::steady_clock::time_point at_;
};

}  // namespace plat::detail
