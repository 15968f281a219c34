// The player's command line and the recorder's autoload file.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <filesystem>

#include "CommonLibrary/serialization/XmlPacker.h"
#include "platform/fs/path.h"
#include "player/PellucanMain.h"
#include "player/PlayerStartup.h"
#include "tools/testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadWholeFile;
using testsupport::WriteWholeFile;

// A switch counts only when a whole argument equals it, case included, and the order of the two
// does not matter. The path row matters most: "/srv/x-autoloader/Court1" contains the text
// "-autoload", so a substring search over the command line would turn autoload on for a folder
// that merely has such a name.
TEST(PlayerCommandLine, TakesTheSwitchesOnlyAsWholeArguments) {
    const struct {
        std::vector<std::string> arguments;
        bool sealing, autoload;
    } cases[] = {
        {{}, false, false},
        {{"-sealingMode"}, true, false},
        {{"-autoload"}, false, true},
        {{"-autoload", "-sealingMode"}, true, true},
        {{"/srv/x-autoloader/Court1"}, false, false},
        {{"-autoloadX", "x-sealingMode"}, false, false},
        {{"-sealingmode", "-AUTOLOAD"}, false, false},
    };
    for (const auto& c : cases) {
        const PlayerCommandLine line = ParsePlayerCommandLine(c.arguments);
        EXPECT_EQ(line.sealingMode, c.sealing) << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(line.autoload, c.autoload) << ::testing::PrintToString(c.arguments);
    }
}

TEST(PlayerCommandLine, RaisesTheOpenFileLimitToAtLeast2048) {
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    // An unprivileged process can raise its soft limit only up to the hard one, so a lower hard
    // limit skips the test instead of failing it. RLIM_INFINITY is tested by name because it is a
    // marker for "no limit", not a count to compare.
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < 2048) GTEST_SKIP() << "the hard limit is below 2048";
    EXPECT_GE(RaiseOpenFileLimit(kOpenFileLimit), 2048);
    // Reads the limit back from the system, so the test does not rest on the returned number
    // alone. The test does not put the old limit back; later tests in the same process run with
    // whatever is set here.
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    EXPECT_TRUE(limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= 2048);
}

// Packs the five fields with XmlPacker and returns the saved file's text. Nothing is checked here,
// so the table can ask for a bad location or month 13 and leave the refusal to
// PrepareAutoloadSession.
std::string AutoloadText(const std::string& root, const std::string& location, int year, int month, int day) {
    XmlPacker packer("vindrel_autoload");
    packer.PutString("rootpath", root);
    packer.PutString("location", location);
    packer.PutInt("year", year);
    packer.PutInt("month", month);
    packer.PutInt("day", day);
    testsupport::TempDir scratch;
    packer.SaveToFile(scratch.file("a.xml"));
    return ReadWholeFile(scratch.file("a.xml"));
}

TEST(AutoloadFile, GivesTheSessionOrTheRefusalAsTheTableSays) {
    struct Case {
        const char* what;
        std::string text;  // empty: no file
        bool ok;
        const char* reasonPart;
    };
    testsupport::TempDir dir;
    const std::string root = dir.file("Job 12");
    // The row with a missing field is written by hand because AutoloadText puts in all five
    // fields; it has no day. Each refusal row differs from the good last row in one respect, so
    // its reason can come only from that.
    const std::vector<Case> cases = {
        {"no file", "", false, "no autoload file"},
        {"not XML", "this is <not xml", false, "not XML"},
        {"a field missing", "<vindrel_autoload><rootpath>" + root + "</rootpath><location>Court1</location>"
                            "<year>2026</year><month>3</month></vindrel_autoload>",
         false, "lacks"},
        {"a location with a slash", AutoloadText(root, "Court1/../../etc", 2026, 3, 5), false, "refused"},
        {"a location of ..", AutoloadText(root, "..", 2026, 3, 5), false, "refused"},
        {"a location with a leading dot", AutoloadText(root, ".hidden", 2026, 3, 5), false, "refused"},
        {"a location with a tilde", AutoloadText(root, "Court~1", 2026, 3, 5), false, "refused"},
        {"a relative root", AutoloadText("Job", "Court1", 2026, 3, 5), false, "absolute"},
        {"month 13", AutoloadText(root, "Court1", 2026, 13, 5), false, "no day"},
        {"month 3, day 5", AutoloadText(root, "Court1", 2026, 3, 5), true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every row starts with neither the root nor the autoload file. Without this, folders left
        // by a successful row would break the check that a refusal creates nothing, and the "no
        // file" row could find an older file.
        fs::remove_all(root);
        const std::string file = dir.file("vindrel_autoload.xml");
        fs::remove(file);
        if (!c.text.empty()) {
            ASSERT_TRUE(WriteWholeFile(file, c.text));
        }
        AutoloadSession session;
        std::string reason;
        EXPECT_EQ(PrepareAutoloadSession(file, &session, &reason), c.ok);
        if (!c.ok) {
            EXPECT_NE(reason.find(c.reasonPart), std::string::npos) << reason;
            EXPECT_FALSE(fs::exists(root));  // nothing created
        } else {
            EXPECT_EQ(session.location, "Court1");
            // Compares the three date fields as one number: 2026 * 10000 + 3 * 100 + 5 = 20260305.
            // The database name below carries the same digits, with month and day padded to two
            // places.
            EXPECT_EQ(session.year * 10000 + session.month * 100 + session.day, 20260305);
            EXPECT_EQ(session.databasePath, root + "/Databases/Court1~20260305.xml");
            EXPECT_TRUE(fs::is_directory(root + "/Recordings"));
            EXPECT_TRUE(fs::is_regular_file(session.databasePath));
            // A session without a database gets an empty file, not an XML skeleton.
            EXPECT_EQ(fs::file_size(session.databasePath), 0u);
        }
        if (!c.text.empty()) {
            EXPECT_EQ(ReadWholeFile(file), c.text);  // never written
        }
    }
}

// What the recorder's LaunchPlayer writes: the job folder under the root,
// the location and today's date.
TEST(AutoloadFile, ReadsTheRecordersFileAndLeavesAnExistingDatabaseByteForByte) {
    testsupport::TempDir dir;
    const std::string root = plat::path::Join(dir.file("Recorded Content"), "Court1");
    const std::string file = dir.file("vindrel_autoload.xml");
    ASSERT_TRUE(WriteWholeFile(file, AutoloadText(root, "Court1", 2026, 12, 14)));
    // Only Databases is made beforehand. Recordings is left out, so the last check shows that a
    // missing folder is added beside an existing one.
    fs::create_directories(root + "/Databases");
    const std::string database = root + "/Databases/Court1~20261214.xml";
    // The text is not empty, so truncating or recreating the database would change it and fail the
    // comparison below.
    const std::string annotations = "<ChxSession><annotation>kept</annotation></ChxSession>\n";
    ASSERT_TRUE(WriteWholeFile(database, annotations));
    AutoloadSession session;
    std::string reason;
    ASSERT_TRUE(PrepareAutoloadSession(file, &session, &reason)) << reason;
    EXPECT_EQ(session.rootPath, root);
    EXPECT_EQ(session.databasePath, database);
    EXPECT_EQ(ReadWholeFile(database), annotations);
    EXPECT_TRUE(fs::is_directory(root + "/Recordings"));
}

// The root is an absolute path and the fields are valid, so the refusal comes from the file
// standing in the folder's place. That file must survive with its content unchanged.
TEST(AutoloadFile, AFileWhereAFolderMustBeIsAClearRefusal) {
    testsupport::TempDir dir;
    const std::string root = dir.file("Job");
    ASSERT_TRUE(WriteWholeFile(root, "a file, not a folder"));
    ASSERT_TRUE(WriteWholeFile(dir.file("a.xml"), AutoloadText(root, "Court1", 2026, 3, 5)));
    AutoloadSession session;
    std::string reason;
    EXPECT_FALSE(PrepareAutoloadSession(dir.file("a.xml"), &session, &reason));
    EXPECT_NE(reason.find("not a folder"), std::string::npos) << reason;
    EXPECT_EQ(ReadWholeFile(root), "a file, not a folder");
}

}  // namespace
