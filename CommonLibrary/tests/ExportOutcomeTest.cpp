// What an export tells its user, and the names it writes under: each exit
// code of the mix-down program gets its own text in both callers (the
// player and Hestler share it), and an export takes a numbered name rather
// than replace a file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <vector>

#include "CommonLibrary/ExportFileNames.h"
#include "CommonLibrary/MixDownOutcome.h"
#include "platform/fs/fs.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using mixdownoutcome::ExportMessage;
using mixdownoutcome::Severity;

TEST(NothingReplacedOrMisreported, EachMixDownExitCodeGetsTheTextOfWhatHappened) {
    const std::string job = "Job 'Court' on '01/05/2024'";
    const std::string written = "/out/Court~65981c40~0~0~102~0 (2).mp3";
    struct Case {
        int code;
        std::string written;
        Severity severity;
        std::string text;
    } cases[] = {
        {0, written, Severity::kSuccess,
         job + ", has been exported successfully to folder '/out' as 'Court~65981c40~0~0~102~0 (2).mp3'"},
        // A program that names no file (an older one): the folder alone.
        {0, "", Severity::kSuccess, job + ", has been exported successfully to folder '/out'"},
        {2, written, Severity::kWarning,
         job + " has been exported to folder '/out' as 'Court~65981c40~0~0~102~0 (2).mp3', but not whole: channel "
               "files of the day, or parts of them, were left out of the mix (the mix-down program named them)."},
        {-1, "", Severity::kError,
         job + " could not be exported to folder '/out': the session could not be opened or holds no recording."},
        {255, "", Severity::kError,
         job + " could not be exported to folder '/out': the session could not be opened or holds no recording."},
        {1, "", Severity::kError,
         job + " could not be exported to folder '/out': the mixed file could not be written."},
        {-2, "", Severity::kError,
         job + " could not be exported to folder '/out': the mix-down program could not be started."},
        {143, "", Severity::kError,
         job + " could not be exported to folder '/out': the mix-down program ended with code 143."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const mixdownoutcome::Message m = ExportMessage(c.code, "Court", 2024, 1, 5, "/out", c.written);
        EXPECT_EQ(m.text, c.text);
        EXPECT_EQ(m.severity, c.severity);
    }
}

TEST(NothingReplacedOrMisreported, TheWrittenFileIsReadFromTheProgramsWholeLastLine) {
    using mixdownoutcome::WrittenLine;
    using mixdownoutcome::WrittenPath;
    const std::string path = "/out/a b/Court~65981c40~0~0~102~0.mp3";
    EXPECT_EQ(WrittenPath(WrittenLine(path) + "\n"), path);
    EXPECT_EQ(WrittenPath("noise\n" + WrittenLine("/old.mp3") + "\n" + WrittenLine(path) + "\n"), path);
    // Not at a line's start, or cut off before its end: no file named.
    EXPECT_EQ(WrittenPath("x" + WrittenLine(path) + "\n"), "");
    EXPECT_EQ(WrittenPath(WrittenLine(path)), "");
    EXPECT_EQ(WrittenPath(""), "");
}

TEST(NothingReplacedOrMisreported, AnExportTakesTheFirstFreeNumberedNameAndNeverOpensATakenOne) {
    EXPECT_EQ(NumberedFileName("/o/a.b/Court~1~0~0~102~5.mp3", 1), "/o/a.b/Court~1~0~0~102~5.mp3");
    EXPECT_EQ(NumberedFileName("/o/a.b/Court~1~0~0~102~5.mp3", 2), "/o/a.b/Court~1~0~0~102~5 (2).mp3");
    EXPECT_EQ(NumberedFileName("/o/a.b/noext", 3), "/o/a.b/noext (3)");

    testsupport::TempDir dir;
    const std::string base = dir.file("Court.AVI");
    ASSERT_TRUE(testsupport::WriteWholeFile(base, "first export"));
    // A link under the second name is a name taken, never followed.
    ASSERT_EQ(symlink(dir.file("elsewhere").c_str(), NumberedFileName(base, 2).c_str()), 0);
    std::string created;
    ASSERT_TRUE(CreateNewNumberedFile(base, &created));
    EXPECT_EQ(created, NumberedFileName(base, 3));
    EXPECT_EQ(testsupport::ReadWholeFile(base), "first export");
    EXPECT_FALSE(plat::fs::Exists(dir.file("elsewhere")));

    // Exports side by side each get a name of their own.
    std::vector<std::string> names(8);
    std::vector<std::thread> exports;
    for (std::string& name : names) exports.emplace_back([&] { ASSERT_TRUE(CreateNewNumberedFile(base, &name)); });
    for (std::thread& t : exports) t.join();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());

    // A folder that cannot be written: no name, with the reason.
    if (geteuid() != 0) {
        ASSERT_EQ(chmod(dir.path().c_str(), 0500), 0);
        EXPECT_FALSE(CreateNewNumberedFile(dir.file("other.AVI"), &created));
        EXPECT_EQ(errno, EACCES);
        chmod(dir.path().c_str(), 0700);
    }
}

}  // namespace
