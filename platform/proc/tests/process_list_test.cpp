/*
 * Checks the process list and the host name against what the system tells about this test program,
 * a child started under a unique name, and the kernel's own host name file. The listing reads live
 * /proc data, so exact counts need a name that no unrelated process uses.
 */
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/proc/process.h"
#include "tools/testsupport/temp_dir.h"

namespace plat::proc {
namespace {

std::string CurrentUserName() {
    struct passwd* entry = getpwuid(getuid());
    return entry ? entry->pw_name : "";
}

TEST(ListProcesses, FindsThisProgramByNameWithItsUser) {
    std::vector<ProcessInfo> processes = ListProcesses();
    ASSERT_GT(processes.size(), 1u);
    const ProcessInfo* self = nullptr;
    for (const ProcessInfo& p : processes) {
        if (p.pid == getpid()) self = &p;
    }
    ASSERT_NE(self, nullptr);
    // Read from the exe link, so the test binary must carry this file name.
    EXPECT_EQ(self->name, "plat_proc_tests");
    EXPECT_EQ(self->user, CurrentUserName());
    EXPECT_GE(CountProcessesNamed("plat_proc_tests"), 1);
}

// A program under a unique name longer than the kernel's 15-character short
// name: counted once while it runs and not at all after.
TEST(ListProcesses, CountsAStartedProgramByItsFullFileName) {
    testsupport::TempDir dir;
    // The prefix alone is 15 characters long, so the pid digits lie beyond the kernel's short name
    // and have to come from the exe link.
    std::string name = "tamberlo-probe-" + std::to_string(getpid());
    std::string program = dir.file(name);
    ASSERT_TRUE(testsupport::WriteWholeFile(program, testsupport::ReadWholeFile("/bin/sleep")));
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    EXPECT_EQ(CountProcessesNamed(name), 0);

    ChildProcess child;
    ASSERT_TRUE(child.Start(program, {"30"}));
    // posix_spawn returns once the program is executing, so the name is final.
    EXPECT_EQ(CountProcessesNamed(name), 1);
    bool listed = false;
    for (const ProcessInfo& p : ListProcesses()) {
        if (p.pid == child.Pid()) {
            listed = true;
            EXPECT_EQ(p.name, name);
            EXPECT_EQ(p.user, CurrentUserName());
        }
    }
    EXPECT_TRUE(listed);
    ASSERT_TRUE(child.Terminate(5000));
    // Terminate has reaped the child, so its /proc entry is gone.
    EXPECT_EQ(CountProcessesNamed(name), 0);
}

TEST(HostName, MatchesTheKernelsHostName) {
    std::string kernel = testsupport::ReadWholeFile("/proc/sys/kernel/hostname");
    while (!kernel.empty() && kernel.back() == '\n') kernel.pop_back();
    // Without this check two empty strings would pass as equal below.
    EXPECT_FALSE(HostName().empty());
    EXPECT_EQ(HostName(), kernel);
}

}  // namespace
}  // namespace plat::proc
