// The process namespace the tests start programs in: a program inside sees
// only the namespace's processes, is this process's child with its own pid
// and exit code, and what it leaves running keeps running, is reaped when it
// ends, and ends with the namespace.
#include "tools/testsupport/process_namespace.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/proc/process.h"
#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/wait_until.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ProcessNamespace;

class ProcessNamespaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!inside_.Ok()) GTEST_SKIP() << "no process namespace can be made here: " << inside_.Why();
    }
    // Runs a shell command inside and waits for it; its exit code.
    int RunInside(const std::string& command) {
        plat::proc::ChildProcess shell;
        EXPECT_TRUE(inside_.Start(shell, "/bin/sh", {"-c", command}));
        EXPECT_TRUE(shell.Wait(60000));
        return shell.ExitCode();
    }
    // The pid a file holds, as the namespace knows it, once it is written.
    pid_t PidWritten(const std::string& path) {
        EXPECT_TRUE(testsupport::WaitUntil([&] { return testsupport::ReadWholeFile(path).find('\n') != std::string::npos; }));
        return static_cast<pid_t>(std::stol("0" + testsupport::ReadWholeFile(path)));
    }
    static bool Exists(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }
    static std::string ProgramOf(pid_t pid) {
        std::error_code error;
        return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).string();
    }
    // Whether the process has a handler for the signal.
    static bool Catches(pid_t pid, int signal) {
        const std::string status = testsupport::ReadWholeFile("/proc/" + std::to_string(pid) + "/status");
        const size_t at = status.find("SigCgt:\t");
        return at != std::string::npos && (std::stoull(status.substr(at + 8, 16), nullptr, 16) >> (signal - 1)) & 1u;
    }

    testsupport::TempDir dir_;
    ProcessNamespace inside_;
};

// A program of a name this test chose runs outside and inside; inside, the
// running programs of that name are the one started there, and the
// namespace's own /proc shows it.
TEST_F(ProcessNamespaceTest, AProgramInsideSeesOnlyTheProcessesInside) {
    const std::string program = dir_.file("NsCountProbe");
    fs::copy_file("/bin/sleep", program);
    plat::proc::ChildProcess outside, in;
    ASSERT_TRUE(outside.Start(program, {"600"}));
    ASSERT_TRUE(inside_.Start(in, program, {"600"}));
    const std::string count = dir_.file("count");
    EXPECT_EQ(RunInside("n=0; for p in /proc/[0-9]*; do [ \"$(readlink $p/exe)\" = '" + program +
                        "' ] && n=$((n+1)); done; echo $n > '" + count + "'"),
              0);
    EXPECT_EQ(testsupport::ReadWholeFile(count), "1\n");
    // Seen from here, both run.
    EXPECT_TRUE(Exists(outside.Pid()));
    EXPECT_TRUE(Exists(in.Pid()));
    outside.Terminate(5000);
    in.Terminate(5000);
}

// The pid the test holds is the program's own: it names the program here,
// a signal sent to it ends the program, and the exit code is the
// program's, however it ended.
TEST_F(ProcessNamespaceTest, ThePidIsTheProgramsOwnAndItsEndPassesThrough) {
    struct Case {
        const char* command;
        int signal;  // sent once the program runs; 0 none
        int exitCode;
    } const cases[] = {
        {"exit 0", 0, 0},
        {"exit 7", 0, 7},
        {"exec sleep 600", SIGTERM, 128 + SIGTERM},
        {"exec sleep 600", SIGKILL, 128 + SIGKILL},
        {"trap 'exit 3' HUP; sleep 600 & wait", SIGHUP, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + ", signal " + std::to_string(c.signal));
        plat::proc::ChildProcess program;
        const std::string ready = dir_.file("ready");
        fs::remove(ready);
        ASSERT_TRUE(inside_.Start(program, "/bin/sh", {"-c", std::string("echo $$ > '") + ready + "'; " + c.command}));
        const pid_t inner = PidWritten(ready);
        // The shell inside is the child here, under the pid the test holds.
        EXPECT_EQ(inside_.PidHere(inner), program.Pid());
        if (c.signal != 0) {
            // Sent once the program is ready for it: the shell has become the
            // sleep, or has set its trap.
            const bool replaced = std::string(c.command).rfind("exec", 0) == 0;
            ASSERT_TRUE(testsupport::WaitUntil([&] {
                return replaced ? ProgramOf(program.Pid()).find("sleep") != std::string::npos
                                : Catches(program.Pid(), c.signal);
            }));
            ASSERT_EQ(::kill(program.Pid(), c.signal), 0);
        }
        ASSERT_TRUE(program.Wait(60000));
        EXPECT_EQ(program.ExitCode(), c.exitCode);
    }
}

// A program's own child outlives it (reparented to the namespace's init):
// it keeps running, and once it ends it is reaped, so no zombie answers for
// its pid.
TEST_F(ProcessNamespaceTest, WhatAProgramLeavesRunningKeepsRunningAndIsReapedWhenItEnds) {
    const std::string left = dir_.file("left");
    EXPECT_EQ(RunInside("sleep 600 > /dev/null 2>&1 & echo $! > '" + left + "'"), 0);
    const pid_t orphan = inside_.PidHere(PidWritten(left));
    ASSERT_GT(orphan, 0);
    EXPECT_TRUE(Exists(orphan));
    ASSERT_EQ(::kill(orphan, SIGTERM), 0);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !Exists(orphan); })) << "the ended program was not reaped";
}

// Ending the namespace ends every process inside: the test's own child
// (killed, its end seen here) and what was left running.
TEST_F(ProcessNamespaceTest, EndingTheNamespaceEndsEveryProcessInside) {
    auto own = std::make_unique<ProcessNamespace>();
    ASSERT_TRUE(own->Ok()) << own->Why();
    plat::proc::ChildProcess program;
    const std::string left = dir_.file("left");
    ASSERT_TRUE(own->Start(program, "/bin/sh", {"-c", "sleep 600 > /dev/null 2>&1 & echo $! > '" + left + "'; exec sleep 600"}));
    const pid_t orphan = own->PidHere(PidWritten(left));
    ASSERT_GT(orphan, 0);
    own.reset();
    ASSERT_TRUE(program.Wait(60000));
    EXPECT_EQ(program.ExitCode(), 128 + SIGKILL);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !Exists(orphan); }));
}

}  // namespace
