#pragma once
#include <atomic>

// How many configuration clients may be connected at once. The listener
// takes a slot for every connection it hands on (and closes the connection
// when none is free); the owner of the clients gives the slot back when the
// client is gone. Safe from any thread.
class ClientSlots {
public:
    explicit ClientSlots(int max) : max_(max) {}

    bool TryTake() {
        int now = inUse_.load();
        while (now < max_) {
            if (inUse_.compare_exchange_weak(now, now + 1)) return true;
        }
        return false;
    }
    void Give() { inUse_.fetch_sub(1); }
    int InUse() const { return inUse_.load(); }
    int Max() const { return max_; }

private:
    const int max_;
    std::atomic<int> inUse_{0};
};
