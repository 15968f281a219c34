/*
 * Tests the exit watcher and the set of started programs against real /bin/sh and /bin/sleep
 * children. Exits are reported through the Qt event loop, so the tests turn it by hand: WaitUntil
 * with processEvents waits for something to happen, and a fixed number of turns gives an unwanted
 * call the chance to show itself. Whether a program was reaped is read from /proc.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "platform/gui/child_exit_watcher.h"
#include "platform/gui/started_programs.h"
#include "platform/proc/process.h"
#include "tools/testsupport/wait_until.h"

namespace {

// Creates the application on first use and does not delete it. argc and argv are static because
// QApplication keeps referring to them. The platform is set without overwriting, so one chosen
// outside wins.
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

// The flag is taken by reference because a callback run inside processEvents changes it between
// two checks.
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
        // Reading the code inside the callback shows that the child is already reaped when the
        // watcher calls.
        EXPECT_EQ(child.ExitCode(), 3);
    });
    ASSERT_TRUE(TurnUntil(ended));
    // Further turns of the loop, so that a second report would show in the count.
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
    // A child ended by a signal reports 128 plus the signal's number: SIGTERM is 15, so 143.
    EXPECT_EQ(child.ExitCode(), 128 + SIGTERM);

    plat::proc::ChildProcess second;
    ASSERT_TRUE(second.Start("/bin/sh", {"-c", "exit 0"}));
    bool secondEnded = false;
    plat::gui::ChildExitWatcher stopped(&second, [&] { secondEnded = true; });
    // Stopped before the loop turns again, so the exit goes unreported even if it has already
    // happened.
    stopped.Stop();
    ASSERT_TRUE(second.Wait(30000));
    for (int i = 0; i < 50; ++i) QCoreApplication::processEvents();
    EXPECT_FALSE(secondEnded);
}

// A process's state letter from /proc ('Z' for one that ended and was not
// reaped); 0 once it is gone.
char StateOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The program name in parentheses may itself contain ')', so the last one is the anchor: in
    // "42 (sh) Z 1" it stands at index 6 and the state at 8. A missing file gives empty text and
    // so 0.
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : 0;
}

// Programs started and not waited for: each one that ends is reaped at once
// (no defunct process) and leaves the set; those still running are handed
// over whole.
TEST(StartedPrograms, ReapsEachProgramAsItEndsAndHandsOverTheRunningOnes) {
    App();
    plat::gui::StartedPrograms programs;
    auto quick = std::make_unique<plat::proc::ChildProcess>();
    ASSERT_TRUE(quick->Start("/bin/sh", {"-c", "exit 0"}));
    // The pid is noted now because Add takes the object away.
    const pid_t quickPid = quick->Pid();
    auto slow = std::make_unique<plat::proc::ChildProcess>();
    ASSERT_TRUE(slow->Start("/bin/sleep", {"60"}));
    const pid_t slowPid = slow->Pid();
    programs.Add(std::move(quick));
    programs.Add(std::move(slow));
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        QCoreApplication::processEvents();
        return programs.Count() == 1;
    }));
    EXPECT_EQ(StateOf(quickPid), 0) << "the ended program was reaped";
    // Ended from outside: reaped too.
    ASSERT_EQ(kill(slowPid, SIGTERM), 0);
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        QCoreApplication::processEvents();
        return programs.Count() == 0;
    }));
    EXPECT_EQ(StateOf(slowPid), 0);

    auto running = std::make_unique<plat::proc::ChildProcess>();
    ASSERT_TRUE(running->Start("/bin/sleep", {"60"}));
    programs.Add(std::move(running));
    auto taken = programs.TakeAll();
    EXPECT_EQ(programs.Count(), 0u);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_TRUE(taken[0]->IsRunning());
    // The caller owns the program after TakeAll, so the test has to end it itself.
    EXPECT_TRUE(taken[0]->Terminate(5000));
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
}

}  // namespace
