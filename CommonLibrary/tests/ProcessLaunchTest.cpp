/*
 * Tests how a command line is cut into arguments and how a program is started from a path and such
 * a line. The cutting is checked with a table; the launches run real programs and are judged by
 * exit code and by the files or folders that appear.
 */
#include "CommonLibrary/ProcessLaunch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fs/fs.h"
#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/wait_until.h"

namespace {

using Strings = std::vector<std::string>;

TEST(ProcessLaunch, CommandLinesAreCutWithoutAShell) {
    // Quotes group blanks and are dropped, and an empty pair still yields an empty argument. A
    // backslash stays as it is unless it precedes a quote, which then becomes literal. Shell
    // characters such as ; and | are ordinary text.
    struct Case {
        const char* line;
        Strings arguments;
    } cases[] = {
        {"prog a b", {"prog", "a", "b"}},
        {"  prog   a\tb  ", {"prog", "a", "b"}},
        {"prog \"C:\\Rec\\Court 4\" x", {"prog", "C:\\Rec\\Court 4", "x"}},
        {"prog \"\" end", {"prog", "", "end"}},
        {"prog say\\\"hi\\\"", {"prog", "say\"hi\""}},
        {"prog a;rm -rf / $(x) `y` | z", {"prog", "a;rm", "-rf", "/", "$(x)", "`y`", "|", "z"}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.arguments) << c.line;
}

TEST(ProcessLaunch, StartsTheProgramWithTheQuotedArguments) {
    testsupport::TempDir dir;
    // The blank and the semicolon would split this name if the quotes were ignored or a shell read
    // the line.
    const std::string target = dir.file("a b;c.txt");
    LaunchedProcess launched;
    ASSERT_TRUE(LaunchProcessWithInfo("/usr/bin/touch", "touch \"" + target + "\"", &launched));
    ASSERT_NE(launched.child, nullptr);
    // The program must have ended before its exit code and its file are looked at.
    ASSERT_TRUE(launched.child->Wait(-1));
    EXPECT_EQ(launched.child->ExitCode(), 0);
    EXPECT_TRUE(plat::fs::Exists(target));

    LaunchedProcess none;
    EXPECT_FALSE(LaunchProcessWithInfo("relative/prog", "prog", &none));
    EXPECT_FALSE(LaunchProcessWithInfo(dir.file("missing"), "missing", &none));
    EXPECT_EQ(none.child, nullptr);

    // Without a holder: the program runs on its own.
    const std::string second = dir.file("second");
    LaunchProcess("/usr/bin/mkdir", "mkdir " + second);
    // There is no child to wait for here, so the test polls for the folder.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return plat::fs::IsDirectory(second); }));
    LaunchProcess("/usr/bin/true", "true");  // reaps what has ended meanwhile
}

}  // namespace
