#include "platform/registry/key_watch.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace plat::registry
