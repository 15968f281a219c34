/*
 * Starts real child processes under chosen names and checks that the process counts and the task
 * manager see them. NamedChildren copies a system program into a temporary folder and runs it from
 * there, and the counts and lists are taken while its children still live. The test program itself
 * is the second known process, found by its own id and checked for its name, user and modules.
 */
#include "CommonLibrary/RunningProcesses.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "CommonLibrary/TaskManager.h"
#include "platform/fs/fs.h"
#include "platform/proc/process.h"
#include "tools/testsupport/temp_dir.h"

namespace {

// Copies of a small program under a chosen name, started as children.
class NamedChildren {
public:
    // A constructor cannot hold gtest's ASSERT_ macros, so a failed copy or start is recorded and
    // the test runs on. The children sleep for 30 seconds, and a count taken later than that would
    // miss them.
    NamedChildren(const std::string& name, int count) {
        program_ = dir_.file(name);
        EXPECT_TRUE(plat::fs::CopyFile("/bin/sleep", program_, false));
        for (int i = 0; i < count; ++i) {
            children_.push_back(std::make_unique<plat::proc::ChildProcess>());
            EXPECT_TRUE(children_.back()->Start(program_, {"30"}));
        }
    }
    ~NamedChildren() {
        for (auto& child : children_) child->Terminate(1000);
    }
    pid_t Pid(int i) const { return children_[i]->Pid(); }

private:
    // Declared before the children, so it is destroyed after them: the folder outlasts the
    // processes running from it.
    testsupport::TempDir dir_;
    std::string program_;
    std::vector<std::unique_ptr<plat::proc::ChildProcess>> children_;
};

TEST(RunningProcesses, CountsChildrenByName) {
    NamedChildren children("OstrCountX", 2);
    EXPECT_EQ(CountRunningProcesses("OstrCountX", false), 2);
    // With false the whole name must match; with true a part of it is enough, so "OstrCount" finds
    // none and then both.
    EXPECT_EQ(CountRunningProcesses("OstrCount", false), 0);
    EXPECT_EQ(CountRunningProcesses("OstrCount", true), 2);
    EXPECT_EQ(CountRunningProcesses("ostrcountx", true), 0);  // case counts

    std::vector<ProcessRecord> processes;
    ListRunningProcesses(processes);
    auto self = std::find_if(processes.begin(), processes.end(),
                             [](const ProcessRecord& r) { return r.processId == static_cast<uint32_t>(getpid()); });
    ASSERT_NE(self, processes.end());
    // At 18 characters this is longer than the 15 that Linux keeps as a process's short name, so a
    // name taken from there would fail here.
    EXPECT_EQ(self->name, "common_system_test");
    EXPECT_NE(self->user, "unknown");
    EXPECT_FALSE(self->domain.empty());
}

TEST(TaskManager, ListsProcessesWithTheirModules) {
    NamedChildren children("OstrProbeY", 1);
    CTaskManager manager;
    ASSERT_NE(manager.GetHandler(), nullptr);
    EXPECT_EQ(manager.GetProcessList()->GetCount(), 0u);  // nothing until asked
    ASSERT_TRUE(manager.Populate());
    EXPECT_EQ(manager.CountProcessesContaining("OstrProbeY"), 1);

    CExeModuleInstance* self = nullptr;
    for (size_t i = 0; i < manager.GetProcessList()->GetCount(); ++i) {
        CExeModuleInstance* p = manager.GetProcessList()->GetProcess(i);
        if (p->GetProcessId() == static_cast<uint32_t>(getpid())) self = p;
    }
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self->GetFileName(), "common_system_test");
    CLoadedModules* modules = self->GetLoadedModules();
    EXPECT_EQ(modules->GetProcessId(), static_cast<uint32_t>(getpid()));
    bool program = false, libc = false;
    for (size_t i = 0; i < modules->GetCount(); ++i) {
        const std::string& name = modules->GetModule(i)->GetFileName();
        if (name.ends_with("/common_system_test")) program = true;
        // The C library's file may be called "libc.so.6" or, on older systems, "libc-2.31.so".
        if (name.find("libc.so") != std::string::npos || name.find("libc-") != std::string::npos) libc = true;
        EXPECT_NE(modules->GetModule(i)->GetHandle(), 0u);
    }
    EXPECT_TRUE(program);
    EXPECT_TRUE(libc);
    // A second fill replaces the first.
    const size_t before = manager.GetProcessList()->GetCount();
    ASSERT_TRUE(manager.Populate());
    // The margin of 20 allows for processes started in between. With 200 listed before, a fill
    // that appended would give about 400, well over 220.
    EXPECT_LT(manager.GetProcessList()->GetCount(), before + 20);
}

}  // namespace
