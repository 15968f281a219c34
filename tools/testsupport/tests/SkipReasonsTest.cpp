// The test command's closing line lists the cases that skipped themselves
// by reason (tools/skip-reasons.sh over the suites' GoogleTest reports):
// here over the report GoogleTest writes for cases of this program that skip.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using testsupport::ReadWholeFile;
using testsupport::TempDir;

// Run only by the test below, from a copy of this program.
TEST(DISABLED_Skipping, NoDevice) { GTEST_SKIP() << "no /dev/uhid on this machine"; }
TEST(DISABLED_Skipping, NoDeviceEither) { GTEST_SKIP() << "no /dev/uhid on this machine"; }
TEST(DISABLED_Skipping, NoMountNamespace) {
    GTEST_SKIP() << "the mounts cannot be made private here (\"/\" is no mount point): <EINVAL> & 'more'\n"
                    "a second line";
}
TEST(DISABLED_Skipping, WithoutAWord) { GTEST_SKIP(); }
TEST(DISABLED_Skipping, Passes) { SUCCEED(); }

// The listing of a report of the cases filter names.
std::string ReasonsOf(const std::string& filter) {
    TempDir dir;
    const std::string report = dir.file("report.xml");
    const std::string run = "'/proc/" + std::to_string(getpid()) +
                            "/exe' --gtest_also_run_disabled_tests --gtest_filter='" + filter +
                            "' --gtest_output=xml:'" + report + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(run.c_str()), 0) << run;
    const std::string list = "'" + testsupport::SourceTreeFile("tools/skip-reasons.sh") + "' '" + report + "' >'" +
                             dir.file("reasons") + "'";
    EXPECT_EQ(std::system(list.c_str()), 0) << list;
    return ReadWholeFile(dir.file("reasons"));
}

TEST(SkipReasons, ListsEachReasonWithItsCountMostFirst) {
    EXPECT_EQ(ReasonsOf("DISABLED_Skipping.*"),
              "2\tno /dev/uhid on this machine\n"
              "1\t(no message)\n"
              "1\tthe mounts cannot be made private here (\"/\" is no mount point): <EINVAL> & 'more'\n");
}

TEST(SkipReasons, ListsNothingWhereNoCaseSkipped) { EXPECT_EQ(ReasonsOf("DISABLED_Skipping.Passes"), ""); }

}  // namespace
