#include "platform/registry/key_watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/sync/thread.h"

namespace plat::registry {
namespace {

using WaitResult = KeyWatch::WaitResult;

class KeyWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(Key::Create(Root::LocalMachine, "SOFTWARE\\ASIO\\Tessaly", &key_), Result::Ok);
        ASSERT_EQ(key_.SetDword("Diagnostic Level", 3), Result::Ok);
        ASSERT_TRUE(watch_.Start(key_));
    }
    Key key_;
    KeyWatch watch_;
    plat::Event stop_{plat::EventReset::Auto};
};

TEST_F(KeyWatchTest, ReportsValueWritesSubkeysAndNothingElse) {
    EXPECT_EQ(watch_.Wait(stop_, 100), WaitResult::TimedOut);

    ASSERT_EQ(key_.SetDword("Diagnostic Level", 5), Result::Ok);
    EXPECT_EQ(watch_.Wait(stop_, 2000), WaitResult::Changed);
    // One write is one report: its temporary file is not a change of its own.
    EXPECT_EQ(watch_.Wait(stop_, 100), WaitResult::TimedOut);

    // A value written in a subkey created after the watch started.
    Key sub;
    ASSERT_EQ(key_.CreateSubkey("Sub", &sub), Result::Ok);
    EXPECT_EQ(watch_.Wait(stop_, 2000), WaitResult::Changed);
    ASSERT_EQ(sub.SetString("x", "y"), Result::Ok);
    EXPECT_EQ(watch_.Wait(stop_, 2000), WaitResult::Changed);
    ASSERT_EQ(key_.DeleteSubtree("Sub"), Result::Ok);
    EXPECT_EQ(watch_.Wait(stop_, 2000), WaitResult::Changed);
}

TEST_F(KeyWatchTest, AChangeMadeBeforeTheWaitIsNotMissed) {
    ASSERT_EQ(key_.SetDword("Diagnostic Level", 1), Result::Ok);
    plat::SleepMs(50);
    EXPECT_EQ(watch_.Wait(stop_, 0 + 1000), WaitResult::Changed);
}

TEST_F(KeyWatchTest, AWatcherThreadEndsWhenItsStopEventIsSet) {
    int changes = 0;
    WaitResult last = WaitResult::Failed;
    plat::Event changed(plat::EventReset::Auto);
    plat::Thread watcher;
    ASSERT_TRUE(watcher.Start("watch", [&] {
        for (;;) {
            last = watch_.Wait(stop_);
            if (last != WaitResult::Changed) return;
            ++changes;
            changed.Set();
        }
    }));
    ASSERT_EQ(key_.SetDword("Diagnostic Level", 4), Result::Ok);
    ASSERT_TRUE(changed.Wait(2000));
    stop_.Set();
    watcher.Join();
    EXPECT_EQ(last, WaitResult::Stopped);
    EXPECT_EQ(changes, 1);
}

TEST_F(KeyWatchTest, ADeletedKeyEndsTheWatch) {
    ASSERT_EQ(DeleteTree(Root::LocalMachine, "SOFTWARE\\ASIO\\Tessaly"), Result::Ok);
    WaitResult first = watch_.Wait(stop_, 2000);
    EXPECT_TRUE(first == WaitResult::Changed || first == WaitResult::Failed);
    EXPECT_EQ(watch_.Wait(stop_, 2000), WaitResult::Failed);
}

// Starts a watch while the process can open no more descriptors, so that it
// falls back to polling; the limit and the descriptors are given back after.
bool StartPolling(KeyWatch* watch, const Key& key) {
    rlimit old{};
    if (getrlimit(RLIMIT_NOFILE, &old) != 0) return false;
    rlimit low = old;
    if (low.rlim_cur > 256) low.rlim_cur = 256;
    if (setrlimit(RLIMIT_NOFILE, &low) != 0) return false;
    std::vector<int> held;
    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held.push_back(fd);
    const bool started = watch->Start(key);
    for (int fd : held) close(fd);
    setrlimit(RLIMIT_NOFILE, &old);
    return started;
}

bool SetModificationTime(const std::string& path, const timespec& when) {
    const timespec times[2] = {{0, UTIME_OMIT}, when};
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

// Two writes within one tick of the kernel's coarse clock leave the same
// times; here the times are set back by hand, as such a tick would leave them.
TEST_F(KeyWatchTest, APollingWatchSeesAValueReplacedWithinOneClockTick) {
    KeyWatch polled;
    ASSERT_TRUE(StartPolling(&polled, key_));
    ASSERT_TRUE(polled.Polling());
    // The first snapshot was taken without a descriptor to list folders with;
    // the first comparison may report that as a change.
    polled.Wait(stop_, 300);
    EXPECT_EQ(polled.Wait(stop_, 300), WaitResult::TimedOut);

    const std::string values = key_.Folder() + "/.values";
    struct stat folderBefore {}, valuesBefore {};
    ASSERT_EQ(stat(key_.Folder().c_str(), &folderBefore), 0);
    ASSERT_EQ(stat(values.c_str(), &valuesBefore), 0);
    ASSERT_EQ(key_.SetDword("Diagnostic Level", 4), Result::Ok);
    ASSERT_TRUE(SetModificationTime(values, valuesBefore.st_mtim));
    ASSERT_TRUE(SetModificationTime(key_.Folder(), folderBefore.st_mtim));
    struct stat valuesAfter {};
    ASSERT_EQ(stat(values.c_str(), &valuesAfter), 0);
    ASSERT_EQ(valuesAfter.st_size, valuesBefore.st_size);

    EXPECT_EQ(polled.Wait(stop_, 5000), WaitResult::Changed);
    EXPECT_EQ(polled.Wait(stop_, 300), WaitResult::TimedOut);
}

}  // namespace
}  // namespace plat::registry
