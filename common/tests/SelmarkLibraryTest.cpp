// The common library as companion programs meet it: a program linked to the
// library alone (under either of its names) works, and the library exports
// its interface and nothing of the foundation it carries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/proc/process.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/temp_dir.h"

namespace {

int RunProgram(const std::string& program, const std::vector<std::string>& arguments) {
    plat::proc::ChildProcess child;
    if (!child.Start(program, arguments)) return -100;
    if (!child.Wait(120000)) {
        child.Terminate();
        return -101;
    }
    return child.ExitCode();
}

TEST(SelmarkLibraryLoading, ProgramLinkedOnlyToTheLibraryUsesItsClasses) {
    for (const char* name : {SELMARK_DEMO, SELMARK_DEMO_D}) {
        testsupport::TempDir dir;
        EXPECT_EQ(RunProgram(testsupport::BuildTreeFile(name), {dir.path()}), 0) << name;
    }
}

TEST(SelmarkLibrarySymbols, ExportsOnlyItsClassesAndSharesNoSymbolWithItsUser) {
    // The check over this folder of the build: the library and the programs
    // linked to it.
    EXPECT_EQ(RunProgram("/bin/bash", {testsupport::SourceTreeFile("tools/check-symbols.sh"),
                                testsupport::BuildTreeFile(SELMARK_FOLDER)}),
              0);
}

}  // namespace
