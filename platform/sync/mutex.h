#pragma once
#include <mutex>

namespace plat {

// The lock every shared object owns: recursive (a locked operation may call
// another that takes the same lock) and always taken with an infinite wait.
// Usable with std::lock_guard / std::unique_lock.
class Mutex {
public:
    void lock() { m_.lock(); }
    void unlock() { m_.unlock(); }
    bool try_lock() { return m_.try_lock(); }

private:
    std::recursive_mutex m_;
};

using MutexLock = std::lock_guard<Mutex>;

}  // namespace plat
