// libGavinor.so exports its interface only, and the programs linked to it
// share no symbol with it.
#include <gtest/gtest.h>

#include <string>

#include "platform/proc/process.h"
#include "tools/testsupport/build_tree.h"

namespace {

TEST(GavinorLibrarySymbols, ExportsOnlyItsInterface) {
    plat::proc::ChildProcess child;
    ASSERT_TRUE(child.Start("/bin/bash", {testsupport::SourceTreeFile("tools/check-symbols.sh"),
                                          testsupport::BuildTreeFile(GAVINOR_FOLDER)}));
    ASSERT_TRUE(child.Wait(120000));
    EXPECT_EQ(child.ExitCode(), 0);
}

}  // namespace
