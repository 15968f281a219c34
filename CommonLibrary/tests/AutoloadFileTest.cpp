/*
 * Checks the small XML file that names a job's folder, location and day: a record built for a job
 * is written, compared byte for byte and read back, and then files with one defect each are
 * refused. A refused read has to give a reason and leave the caller's record alone. Each test
 * works in a temporary folder of its own.
 */
#include <gtest/gtest.h>

#include "CommonLibrary/AutoloadFile.h"
#include "tools/testsupport/temp_dir.h"

namespace {

TEST(AutoloadFile, WritesTheFieldsInOrderAndReadsThemBack) {
    testsupport::TempDir dir;
    const std::string path = dir.file("vindrel_autoload.xml");
    // The root with or without its separator gives the same job folder.
    EXPECT_EQ(autoloadfile::ForJob("/data/", "job7", 2024, 1, 5).rootPath, "/data/job7");
    ASSERT_TRUE(autoloadfile::Write(path, autoloadfile::ForJob("/data", "job7", 2024, 1, 5)));
    EXPECT_EQ(testsupport::ReadWholeFile(path),
              "<vindrel_autoload>\n    <rootpath>/data/job7</rootpath>\n    <location>job7</location>\n"
              "    <year>2024</year>\n    <month>1</month>\n    <day>5</day>\n</vindrel_autoload>\n");
    autoloadfile::Record r;
    std::string reason;
    ASSERT_TRUE(autoloadfile::Read(path, &r, &reason)) << reason;
    EXPECT_EQ(r.rootPath, "/data/job7");
    EXPECT_EQ(r.location, "job7");
    // Folds the date into one number, 2024 * 10000 + 1 * 100 + 5 = 20240105, so a single check
    // covers all three fields.
    EXPECT_EQ(r.year * 10000 + r.month * 100 + r.day, 20240105);
}

TEST(AutoloadFile, RefusesFilesThatWouldOpenTheWrongPlace) {
    testsupport::TempDir dir;
    const std::string path = dir.file("a.xml");
    struct Case {
        const char* text;
        // A fragment that must occur in the reason, which ties each refusal to its own defect and
        // not to some other check.
        const char* why;
    };
    const Case cases[] = {
        {"not xml at all <", "not XML"},
        {"<vindrel_autoload><rootpath>/d/j</rootpath><location>j</location><year>2024</year><month>1</month>"
         "</vindrel_autoload>",
         "lacks"},
        {"<vindrel_autoload><rootpath>/d/j</rootpath><location>../../etc</location><year>2024</year><month>1"
         "</month><day>5</day></vindrel_autoload>",
         "refused"},
        {"<vindrel_autoload><rootpath>d/j</rootpath><location>j</location><year>2024</year><month>1</month><day>5"
         "</day></vindrel_autoload>",
         "absolute"},
        {"<vindrel_autoload><rootpath>/d/j</rootpath><location>j</location><year>2024</year><month>13</month><day>5"
         "</day></vindrel_autoload>",
         "no day"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(testsupport::WriteWholeFile(path, c.text));
        autoloadfile::Record r;
        // A mark put there beforehand: if Read filled the record as it went, the cases with a
        // readable location would overwrite it.
        r.location = "kept";
        std::string reason;
        EXPECT_FALSE(autoloadfile::Read(path, &r, &reason)) << c.text;
        EXPECT_NE(reason.find(c.why), std::string::npos) << reason;
        EXPECT_EQ(r.location, "kept");
    }
    autoloadfile::Record r;
    // The reason is optional; a null pointer is accepted even when the read fails.
    EXPECT_FALSE(autoloadfile::Read(dir.file("missing.xml"), &r, nullptr));
    EXPECT_FALSE(autoloadfile::Write("", r));
}

}  // namespace
