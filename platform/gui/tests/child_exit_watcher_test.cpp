#include <gtest/gtest.h>

#include <QApplication>
#include <csignal>
#include <cstdlib>

#include "platform/gui/child_exit_watcher.h"
#include "platform/proc/process.h"
#include "tools/testsupport/wait_until.h"

namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "child_exit_watcher_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QApplication(argc, argv);
    }();
    return *app;
}

bool TurnUntil(const bool& flag) {
    return testsupport::WaitUntil([&] {
        QCoreApplication::processEvents();
        return flag;
    });
}

TEST(ChildExitWatcher, ReportsTheEndOnceWithTheExitCodeRead) {
    App();
    plat::proc::ChildProcess child;
    ASSERT_TRUE(child.Start("/bin/sh", {"-c", "exit 3"}));
    int calls = 0;
    bool ended = false;
    plat::gui::ChildExitWatcher watcher(&child, [&] {
        ++calls;
        ended = true;
        EXPECT_EQ(child.ExitCode(), 3);
    });
    ASSERT_TRUE(TurnUntil(ended));
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(watcher.Fired());
}

TEST(ChildExitWatcher, StaysQuietWhileTheChildRunsAndAfterStop) {
    App();
    plat::proc::ChildProcess child;
    ASSERT_TRUE(child.Start("/bin/sleep", {"60"}));
    bool ended = false;
    plat::gui::ChildExitWatcher watcher(&child, [&] { ended = true; });
    for (int i = 0; i < 50; ++i) QCoreApplication::processEvents();
    EXPECT_FALSE(ended);
    // Ended from outside, not through the object: still seen.
    ASSERT_EQ(kill(child.Pid(), SIGTERM), 0);
    ASSERT_TRUE(TurnUntil(ended));
    EXPECT_EQ(child.ExitCode(), 128 + SIGTERM);

    plat::proc::ChildProcess second;
    ASSERT_TRUE(second.Start("/bin/sh", {"-c", "exit 0"}));
    bool secondEnded = false;
    plat::gui::ChildExitWatcher stopped(&second, [&] { secondEnded = true; });
    stopped.Stop();
    ASSERT_TRUE(second.Wait(30000));
    for (int i = 0; i < 50; ++i) QCoreApplication::processEvents();
    EXPECT_FALSE(secondEnded);
}

}  // namespace
