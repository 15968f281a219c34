#include "platform/fs/process_lock.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tools/testsupport/temp_dir.h"

namespace {

using Result = plat::fs::ProcessLock::Result;

// A child that takes the lock, says so through a pipe and waits to be killed.
class HoldingChild {
public:
    explicit HoldingChild(const std::string& path) {
        int ready[2];
        EXPECT_EQ(pipe2(ready, O_CLOEXEC), 0);
        pid_ = fork();
        if (pid_ == 0) {
            plat::fs::ProcessLock lock;
            const char taken = lock.TryTake(path, nullptr) == Result::kTaken ? 1 : 0;
            (void)!write(ready[1], &taken, 1);
            for (;;) pause();
        }
        close(ready[1]);
        char taken = 0;
        holds_ = pid_ > 0 && read(ready[0], &taken, 1) == 1 && taken == 1;
        close(ready[0]);
    }
    ~HoldingChild() {
        if (pid_ > 0) Kill();
    }
    bool Holds() const { return holds_; }
    void Kill() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    bool holds_ = false;
};

// Held from another process, seen without taking it; a second taker is
// refused; a holder killed with SIGKILL lets go; a program started while it
// was held does not keep it.
TEST(ProcessLock, HeldWhileItsProcessLivesSeenWithoutTakingAndNeverInherited) {
    testsupport::TempDir dir;
    const std::string path = dir.file("Ostravel.instance1.lock");
    EXPECT_FALSE(plat::fs::IsProcessLockHeld(path));  // no file yet

    HoldingChild child(path);
    ASSERT_TRUE(child.Holds());
    EXPECT_TRUE(plat::fs::IsProcessLockHeld(path));
    // Asking twice, from here, does not take it: the holder still has it and
    // nobody else can take it.
    EXPECT_TRUE(plat::fs::IsProcessLockHeld(path));
    plat::fs::ProcessLock mine;
    std::string error;
    EXPECT_EQ(mine.TryTake(path, &error), Result::kHeldElsewhere) << error;
    EXPECT_FALSE(mine.IsHeld());

    child.Kill();
    EXPECT_FALSE(plat::fs::IsProcessLockHeld(path));
    ASSERT_EQ(mine.TryTake(path, &error), Result::kTaken) << error;
    // Within one process a second object is refused too.
    plat::fs::ProcessLock second;
    EXPECT_EQ(second.TryTake(path, &error), Result::kHeldElsewhere);

    // A program started meanwhile (a plain fork and exec) outlives the hold:
    // once it runs (the close-on-exec pipe has closed), the hold goes with
    // ours.
    int started[2];
    ASSERT_EQ(pipe2(started, O_CLOEXEC), 0);
    const pid_t program = fork();
    if (program == 0) {
        execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(program, 0);
    close(started[1]);
    char byte = 0;
    ASSERT_EQ(read(started[0], &byte, 1), 0);
    close(started[0]);
    mine.Release();
    EXPECT_FALSE(plat::fs::IsProcessLockHeld(path)) << "the started program kept the lock";
    EXPECT_EQ(second.TryTake(path, &error), Result::kTaken) << error;
    kill(program, SIGKILL);
    waitpid(program, nullptr, 0);
}

TEST(ProcessLock, SomethingElseUnderTheNameIsNeverTakenNorFollowed) {
    testsupport::TempDir dir;
    plat::fs::ProcessLock lock;
    std::string error;
    ASSERT_EQ(mkfifo(dir.file("fifo.lock").c_str(), 0600), 0);
    EXPECT_EQ(lock.TryTake(dir.file("fifo.lock"), &error), Result::kFailed);
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    const std::string target = dir.file("elsewhere");
    ASSERT_EQ(symlink(target.c_str(), dir.file("link.lock").c_str()), 0);
    EXPECT_EQ(lock.TryTake(dir.file("link.lock"), &error), Result::kFailed);
    EXPECT_NE(access(target.c_str(), F_OK), 0) << "the link was followed";
    EXPECT_EQ(lock.TryTake(dir.file("missing/x.lock"), &error), Result::kFailed);
    EXPECT_FALSE(plat::fs::IsProcessLockHeld(dir.file("fifo.lock")));
}

}  // namespace
