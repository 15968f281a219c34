/*
 * Keeps a count under a mutex: Wait sleeps while it is zero and takes one unit, and Release adds
 * units and wakes sleepers.
 */
#include "platform/sync/semaphore.h"

#include <algorithm>

#include "platform/sync/deadline.h"

namespace plat {

Semaphore::Semaphore(int32_t initialCount, int32_t maximumCount)
    : count_(0), maximum_(std::max<int32_t>(maximumCount, 1)) {
    // Clamped in the body because count_ is declared, and so initialised, before maximum_.
    count_ = std::clamp<int32_t>(initialCount, 0, maximum_);
}

bool Semaphore::Release(int32_t count, int32_t* previous) {
    std::lock_guard lock(m_);
    if (previous)
        *previous = count_;
    // Written as a difference so that a large count cannot overflow the sum.
    if (count <= 0 || count > maximum_ - count_)
        return false;
    count_ += count;
    if (count == 1)
        cv_.notify_one();
    else
        cv_.notify_all();
    return true;
}

bool Semaphore::Wait(int timeoutMs) {
    const detail::Deadline deadline(timeoutMs);
    std::unique_lock lock(m_);
    // Another waiter may take the unit before this one gets the lock back, so the count is checked
    // again.
    while (count_ == 0) {
        if (deadline.Passed())
            return false;
        deadline.WaitOn(cv_, lock);
    }
    --count_;
    return true;
}

int32_t Semaphore::Count() const {
    std::lock_guard lock(m_);
    return count_;
}

}  // namespace plat
