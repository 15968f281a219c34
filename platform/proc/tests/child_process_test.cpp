/*
 * Runs small system programs through ChildProcess and checks what its callers rely on, from exit
 * codes and arguments to termination, the exit descriptor and captured output. The children are
 * mostly shell scripts whose exit code carries the verdict back to the test. Where a child and the
 * test could race, a file or a fifo puts their steps in order.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/proc/process.h"
#include "platform/sync/event.h"
#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/wait_until.h"

namespace plat::proc {
namespace {

// Uses EXPECT because the ASSERT macros need a function returning void. After a failed start the
// code is still 0, so the failed expectations tell, not the result.
int RunShell(const std::string& script) {
    ChildProcess child;
    EXPECT_TRUE(child.Start("/bin/sh", {"-c", script}));
    EXPECT_TRUE(child.Wait(kInfinite));
    return child.ExitCode();
}

// Reap turns 255 into -1 and a signal into 128 plus its number: SIGTERM is 15 and gives 143,
// SIGKILL is 9 and gives 137. 254 guards the border of the 255 case.
TEST(ChildProcess, ExitCodesIncludingMinusOneAndSignals) {
    struct Case {
        const char* script;
        int exitCode;
    } cases[] = {
        {"exit 0", 0},
        {"exit 3", 3},
        {"exit 255", -1},  // a program's exit(-1)
        {"exit 254", 254},
        {"kill -TERM $$", 128 + SIGTERM},
        {"kill -KILL $$", 128 + SIGKILL},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RunShell(c.script), c.exitCode) << c.script;
    }
}

// The argument after the script becomes $0, so the one under test is $1. Code 7 differs from the
// script's failure code 1 and from the initial 0.
TEST(ChildProcess, PassesArgumentsAsTheyStandWithoutAShell) {
    ChildProcess child;
    // $1 must arrive as one argument with its blank, quote and wildcard intact.
    ASSERT_TRUE(child.Start("/bin/sh", {"-c", "[ \"$1\" = \"a b;'*\" ] && [ $# -eq 1 ] && exit 7; exit 1", "sh", "a b;'*"}));
    ASSERT_TRUE(child.Wait(5000));
    EXPECT_EQ(child.ExitCode(), 7);
}

TEST(ChildProcess, RefusesRelativeOrMissingPrograms) {
    ChildProcess child;
    for (const char* path : {"sh", "bin/sh", "./sh", ""}) {
        EXPECT_FALSE(child.Start(path, {"-c", "exit 0"})) << path;
        EXPECT_EQ(child.Pid(), -1);
    }
    // An absolute path gets past the path check and fails in posix_spawn; pid_ is set after a
    // successful spawn, so it stays -1.
    EXPECT_FALSE(child.Start("/nonexistent/program", {}));
    EXPECT_EQ(child.Pid(), -1);
    EXPECT_FALSE(child.Wait(0));
    EXPECT_FALSE(child.IsRunning());
}

TEST(ChildProcess, WaitTimesOutThenTerminateEndsAndReapsTheChild) {
    ChildProcess child;
    ASSERT_TRUE(child.Start("/bin/sleep", {"30"}));
    // Wait polls with pauses of 1, 2, 4, 8 and 16 ms, 31 in all, and cuts the next pause of 32 to
    // the 19 or less that remain.
    EXPECT_FALSE(child.Wait(50));
    EXPECT_TRUE(child.IsRunning());
    EXPECT_FALSE(child.Start("/bin/sh", {"-c", "exit 0"}));  // one child at a time

    pid_t pid = child.Pid();
    EXPECT_TRUE(child.Terminate(5000));
    EXPECT_EQ(child.ExitCode(), 128 + SIGTERM);
    EXPECT_FALSE(child.IsRunning());
    // Signal 0 is not delivered but checks that the pid exists; an ended child not yet reaped
    // would still be found.
    EXPECT_NE(kill(pid, 0), 0) << "the child was not reaped";

    ASSERT_TRUE(child.Start("/bin/sh", {"-c", "exit 4"}));  // free again once ended
    ASSERT_TRUE(child.Wait(5000));
    EXPECT_EQ(child.ExitCode(), 4);
}

TEST(ChildProcess, TerminateKillsAChildThatIgnoresTheRequest) {
    testsupport::TempDir dir;
    std::string ready = dir.file("ready");
    ChildProcess child;
    ASSERT_TRUE(child.Start("/bin/sh", {"-c", "trap '' TERM; : > \"$1\"; exec /bin/sleep 30", "sh", ready}));
    // The file appears after the trap is set. Without this wait SIGTERM could arrive first and
    // give 143 instead of 137. The signal stays ignored across the exec, so sleep does not react
    // to it either.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return access(ready.c_str(), F_OK) == 0; }));
    EXPECT_TRUE(child.Terminate(200));
    EXPECT_EQ(child.ExitCode(), 128 + SIGKILL);
}

bool Readable(int fd, int timeoutMs) {
    struct pollfd p {fd, POLLIN, 0};
    return poll(&p, 1, timeoutMs) == 1 && (p.revents & POLLIN) != 0;
}

TEST(ChildProcess, ExitDescriptorBecomesReadableOnlyWhenTheChildEnds) {
    testsupport::TempDir dir;
    const std::string fifo = dir.file("release");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ChildProcess child;
    EXPECT_EQ(child.ExitDescriptor(), -1);
    // Opening the fifo blocks the shell until the test opens the other end, so the child cannot
    // end early.
    ASSERT_TRUE(child.Start("/bin/sh", {"-c", "read line < \"$1\"; exit 5", "sh", fifo}));
    const int fd = child.ExitDescriptor();
    ASSERT_GE(fd, 0);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_FALSE(Readable(fd, 0));
    EXPECT_TRUE(child.IsRunning());
    // The child reads its line and ends.
    const int writer = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, "go\n", 3), 3);
    close(writer);
    // The descriptor turns readable before the child is reaped; IsRunning then reaps it and stores
    // the code.
    ASSERT_TRUE(Readable(fd, 60000));
    EXPECT_FALSE(child.IsRunning());
    EXPECT_EQ(child.ExitCode(), 5);
    // A new start replaces the descriptor.
    ASSERT_TRUE(child.Start("/bin/sh", {"-c", "exit 0"}));
    EXPECT_GE(child.ExitDescriptor(), 0);
    EXPECT_TRUE(Readable(child.ExitDescriptor(), 60000));
    EXPECT_TRUE(child.Wait(kInfinite));
}

TEST(ChildProcess, ChildStartsWithDefaultSignalsAndWithoutOurDescriptors) {
    // An ignored SIGTERM in this process must not make the child deaf to it.
    struct sigaction ignore {}, old {};
    // Ignored signals survive an exec, so without the reset in SpawnSettings sleep would last
    // until SIGKILL and give 137.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGTERM, &ignore, &old);
    ChildProcess sleeper;
    ASSERT_TRUE(sleeper.Start("/bin/sleep", {"30"}));
    EXPECT_TRUE(sleeper.Terminate(5000));
    EXPECT_EQ(sleeper.ExitCode(), 128 + SIGTERM);
    sigaction(SIGTERM, &old, nullptr);

    testsupport::TempDir dir;
    int fd = open(dir.file("held").c_str(), O_WRONLY | O_CREAT, 0600);  // no O_CLOEXEC on purpose
    ASSERT_GE(fd, 3);
    ChildProcess child;
    ASSERT_TRUE(child.Start("/bin/sh", {"-c", "[ -e /proc/self/fd/" + std::to_string(fd) + " ] && exit 1; exit 0"}));
    ASSERT_TRUE(child.Wait(5000));
    EXPECT_EQ(child.ExitCode(), 0) << "descriptor " << fd << " leaked into the child";
    close(fd);
}

// A child answering on its standard output: the caller reads the answer
// after the end, and a child that writes more than the pipe holds, to a
// caller that does not read, still ends instead of waiting on it.
TEST(ChildProcess, CapturedOutputIsReadAfterTheEndAndNeverHoldsTheChild) {
    ChildProcess child;
    ASSERT_TRUE(child.StartCapturingOutput("/bin/sh", {"-c", "printf 'first\\nsecond\\n'; exit 2"}));
    ASSERT_TRUE(child.Wait(60000));
    EXPECT_EQ(child.ExitCode(), 2);
    EXPECT_EQ(child.TakeOutput(), "first\nsecond\n");
    EXPECT_EQ(child.TakeOutput(), "");

    ChildProcess flood;
    // Far more than the pipe's usual 64 KiB. The write end does not block, so head gets an error
    // once the pipe is full and the shell goes on to exit 4.
    ASSERT_TRUE(flood.StartCapturingOutput("/bin/sh", {"-c", "head -c 1000000 /dev/zero; exit 4"}));
    ASSERT_TRUE(flood.Wait(60000)) << "the child waited on a full pipe";
    EXPECT_EQ(flood.ExitCode(), 4);
    EXPECT_LE(flood.TakeOutput().size(), 1000000u);

    // Without capture there is nothing to take.
    ChildProcess plain;
    ASSERT_TRUE(plain.Start("/bin/sh", {"-c", "exit 0"}));
    ASSERT_TRUE(plain.Wait(60000));
    EXPECT_EQ(plain.TakeOutput(), "");
}

}  // namespace
}  // namespace plat::proc
