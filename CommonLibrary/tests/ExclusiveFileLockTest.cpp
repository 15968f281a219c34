#include "CommonLibrary/ExclusiveFileLock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/testsupport/temp_dir.h"

namespace {

// True while some writer holds the turn to wait for the lock of file.
bool TurnIsTaken(const std::string& file) {
    const int fd = ::open(ExclusiveFileLock::LockPathFor(file).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 1;
    const bool taken = ::fcntl(fd, F_OFD_SETLK, &range) != 0;
    ::close(fd);
    return taken;
}

TEST(ExclusiveFileLockTest, ExcludesASecondHolderUntilReleased) {
    testsupport::TempDir dir;
    const std::string file = dir.file("day.xml");
    ExclusiveFileLock first, second;
    ASSERT_TRUE(first.Acquire(file, 1000, nullptr));
    std::string error;
    EXPECT_FALSE(second.Acquire(file, 50, &error));
    EXPECT_NE(error.find("stayed locked"), std::string::npos) << error;
    EXPECT_FALSE(second.IsHeld());
    first.Release();
    EXPECT_TRUE(second.Acquire(file, 1000, nullptr));

    EXPECT_FALSE(first.Acquire(dir.file("missing/day.xml"), 1000, &error));
    EXPECT_NE(error.find("cannot open lock file"), std::string::npos) << error;
}

// A holder that releases and asks again at once comes after the writer that
// was waiting, instead of taking the lock back before the waiter can look.
TEST(ExclusiveFileLockTest, AWaitingWriterGetsTheLockBeforeTheHolderAgain) {
    testsupport::TempDir dir;
    const std::string file = dir.file("day.xml");
    ExclusiveFileLock busy;
    ASSERT_TRUE(busy.Acquire(file, 1000, nullptr));
    std::mutex mutex;
    std::vector<std::string> order;
    std::thread waiter([&] {
        ExclusiveFileLock lock;
        ASSERT_TRUE(lock.Acquire(file, 60000, nullptr));
        std::lock_guard<std::mutex> guard(mutex);
        order.push_back("waiter");
    });
    while (!TurnIsTaken(file)) std::this_thread::yield();
    busy.Release();
    ASSERT_TRUE(busy.Acquire(file, 60000, nullptr));
    {
        std::lock_guard<std::mutex> guard(mutex);
        order.push_back("busy");
    }
    busy.Release();
    waiter.join();
    EXPECT_EQ(order, (std::vector<std::string>{"waiter", "busy"}));
}

}  // namespace
