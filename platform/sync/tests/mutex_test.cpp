/*
 * Checks that one thread can nest the lock and that other threads stay out until the outermost
 * guard is gone.
 */
#include "platform/sync/mutex.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Uses a second thread because a recursive lock would grant try_lock to the thread that already
// holds it.
bool TryLockFromOtherThread(plat::Mutex& m) {
    bool got = false;
    std::thread t([&] {
        got = m.try_lock();
        if (got)
            m.unlock();
    });
    t.join();
    return got;
}

TEST(Mutex, IsTakenTwiceOnOneThreadAndExcludesOthersUntilFullyReleased) {
    plat::Mutex m;
    {
        plat::MutexLock outer(m);
        {
            plat::MutexLock inner(m);  // would deadlock with a plain mutex
            EXPECT_FALSE(TryLockFromOtherThread(m));
        }
        // One level still held.
        EXPECT_FALSE(TryLockFromOtherThread(m));
    }
    EXPECT_TRUE(TryLockFromOtherThread(m));
}

}  // namespace
