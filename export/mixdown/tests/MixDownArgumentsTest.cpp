/*
 * Checks that command-line strings land in the right mix-down settings, and that a position within
 * a time span becomes a percentage.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/mixdown/MixDownArguments.h"
#include "export/mixdown/MixDownJob.h"

namespace {

bool Parse(std::vector<std::string> a, MixDownArguments* out, std::string* message) {
    // Stands in for the program name at argv[0], and goes in before the loop because inserting
    // later would invalidate the pointers taken there.
    a.insert(a.begin(), "Drennick");
    std::vector<const char*> argv;
    for (auto& s : a) argv.push_back(s.c_str());
    return MixDownArguments::Parse(static_cast<int>(argv.size()), argv.data(), out, message);
}

TEST(MixDownArguments, ReadsFourArgumentsWholeAndIgnoresTheRest) {
    const std::string longRoot = "/tmp/" + std::string(300, 'r');
    MixDownArguments a;
    std::string message;
    ASSERT_TRUE(Parse({longRoot, "Court 1", "20240229", "/out/", "extra"}, &a, &message)) << message;
    EXPECT_EQ(a.rootFolder, longRoot);
    EXPECT_EQ(a.RecordingsPath(), longRoot + "/Recordings");
    EXPECT_EQ(a.locationName, "Court 1");
    EXPECT_EQ(a.year, 2024);
    EXPECT_EQ(a.month, 2);
    EXPECT_EQ(a.day, 29);
    EXPECT_EQ(a.outputFolder, "/out/");
}

TEST(MixDownArguments, ProgressOfAnEmptySpanIsComplete) {
    EXPECT_EQ(MixDownJob::ProgressPercent(5.0, 5.0, 5.0), 100);
    // (7.5 - 5) / (10 - 5) is one half, so 50; the 20.0 below would give 300 and is capped at 100.
    EXPECT_EQ(MixDownJob::ProgressPercent(7.5, 5.0, 10.0), 50);
    EXPECT_EQ(MixDownJob::ProgressPercent(20.0, 5.0, 10.0), 100);
}

}  // namespace
