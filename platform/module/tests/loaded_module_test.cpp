/*
 * Exercises plat::module::Entry from three sides: eight threads asking at once, requests that must
 * fail with a useful reason, and a lookup that depends on where the running program lies. The
 * first two cases call Entry inside the test process. The last copies a helper program and a
 * module into a temporary tree and runs the helper as a child, because the location under test is
 * that of the executable itself.
 */
#include "platform/module/loaded_module.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "platform/proc/process.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using Answer = int (*)();

TEST(LoadedModuleTest, FindsAModuleInTheProgramsSearchPathOnceForEveryThread) {
    std::vector<void*> found(8, nullptr);
    std::vector<std::thread> threads;
    // The vector has its full size before a thread starts, and each thread writes its own element,
    // so the results need no lock.
    for (size_t i = 0; i < found.size(); ++i) {
        threads.emplace_back([&found, i] {
            found[i] = plat::module::Entry("tamberlo-module-probe", "tamberlo_module_probe_answer", nullptr);
        });
    }
    for (std::thread& thread : threads) thread.join();
    // Stops the test here on null, since the entry is called through this pointer below.
    ASSERT_NE(found[0], nullptr);
    for (void* entry : found) EXPECT_EQ(entry, found[0]);
    EXPECT_EQ(reinterpret_cast<Answer>(found[0])(), 1729);
}

TEST(LoadedModuleTest, SaysWhatFailedWhenAModuleCannotServe) {
    struct Case {
        const char* module;
        const char* entry;
        std::vector<std::string> said;
    };
    const Case cases[] = {
        {"tamberlo-absent", "anything", {"libtamberlo-absent.so", "not installed"}},
        {"tamberlo-module-probe", "no_such_entry", {"libtamberlo-module-probe.so", "no entry no_such_entry"}},
        {"tamberlo-module-broken", "anything", {"libtamberlo-module-broken.so", "cannot be loaded"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        std::string why;
        EXPECT_EQ(plat::module::Entry(c.module, c.entry, &why), nullptr);
        // Looks for fragments such as the file name and the reason, so the wording between them
        // may change.
        for (const std::string& part : c.said) EXPECT_NE(why.find(part), std::string::npos) << why;
    }
}

// Installed, a module lies beside the programs, which are started through
// links in another folder: a module found only there is found either way.
TEST(LoadedModuleTest, FindsAModuleBesideTheProgramWhateverLinkStartedIt) {
    namespace fs = std::filesystem;
    testsupport::TempDir dir;
    const fs::path programs = fs::path(dir.path()) / "lib";
    const fs::path commands = fs::path(dir.path()) / "bin";
    fs::create_directories(programs);
    fs::create_directories(commands);
    fs::copy_file(testsupport::BuildTreeFile(MODULE_USER), programs / "module_user");
    fs::copy_file(testsupport::BuildTreeFile(PROBE_MODULE), programs / "libtamberlo-module-beside.so");
    // A relative link target is resolved from the link's own folder: from bin, ../lib/module_user
    // leads to lib/module_user.
    fs::create_symlink("../lib/module_user", commands / "module_user");
    for (const fs::path& program : {programs / "module_user", commands / "module_user"}) {
        SCOPED_TRACE(program.string());
        plat::proc::ChildProcess child;
        ASSERT_TRUE(child.StartCapturingOutput(fs::absolute(program).string(),
                                               {"tamberlo-module-beside", "tamberlo_module_probe_answer"}));
        ASSERT_TRUE(child.Wait(60000));
        const std::string output = child.TakeOutput();
        // On failure the helper prints the reason instead of the number, so the captured output
        // explains a wrong exit code.
        EXPECT_EQ(child.ExitCode(), 0) << output;
        EXPECT_EQ(output, "1729\n");
    }
}

}  // namespace
