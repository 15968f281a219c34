#include <gtest/gtest.h>

#include "recorder/app/RecorderCommandLine.h"

namespace {

TEST(RecorderCommandLine, CasesOfTheStartupArgument) {
    const std::string def = "/home/u/Recorded Content/";
    struct Case {
        const char* argument;
        const char* root;
        const char* job;
    };
    const Case cases[] = {
        // Quoted root and job; case is kept for both.
        {"\"/srv/Rec/~Hearing 12\"", "/srv/Rec/", "Hearing 12"},
        {"\"D:\\Rec\\~Hearing 12\"", "D:\\Rec\\", "Hearing 12"},
        // A third field is ignored.
        {"/srv/Rec/~A~B", "/srv/Rec/", "A"},
        // '~' first: the default root with the given job.
        {"~Deposition", def.c_str(), "Deposition"},
        // No '~': the whole text is the root.
        {"/srv/Only Root", "/srv/Only Root", "unlabeled"},
        // Empty job after the '~'.
        {"/srv/Rec/~", "/srv/Rec/", "unlabeled"},
        // No argument: defaults (not the program path).
        {"", def.c_str(), "unlabeled"},
        // Only the first two double quotes go.
        {"\"/srv/Rec/~Case \"7\"\"", "/srv/Rec/", "Case 7\"\""},
    };
    for (const Case& c : cases) {
        const RecorderStartArguments parsed = ParseRecorderCommandLine(c.argument, def);
        EXPECT_EQ(parsed.root, c.root) << c.argument;
        EXPECT_EQ(parsed.job, c.job) << c.argument;
        EXPECT_TRUE(parsed.refusal.empty()) << c.argument << ": " << parsed.refusal;
    }
}

TEST(RecorderCommandLine, FieldsAreCutAt1024Bytes) {
    const std::string longJob(1500, 'j');
    const RecorderStartArguments parsed = ParseRecorderCommandLine("/srv/~" + longJob, "/d/");
    EXPECT_EQ(parsed.job, std::string(1024, 'j'));
}

TEST(RecorderCommandLine, AJobThatWouldLeaveItsFolderIsRefused) {
    for (const char* argument : {"/srv/Rec/~../etc", "/srv/Rec/~a/b", "/srv/Rec/~.hidden", "/srv/Rec/~a\\b"}) {
        const RecorderStartArguments parsed = ParseRecorderCommandLine(argument, "/d/");
        EXPECT_FALSE(parsed.refusal.empty()) << argument;
    }
}

TEST(RecorderCommandLine, ArgumentsAreJoinedWithBlanksAsOneText) {
    EXPECT_EQ(JoinArguments({"/opt/Ostravel", "/srv/Rec/~Hearing", "12"}, 1), "/srv/Rec/~Hearing 12");
    EXPECT_EQ(JoinArguments({"/opt/Ostravel"}, 1), "");
    EXPECT_EQ(JoinArguments({"/opt/Ostravel", "a"}, 0), "/opt/Ostravel a");
}

}  // namespace
