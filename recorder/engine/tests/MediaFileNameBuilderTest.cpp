/*
 * Checks how a recording's folder, file name and full path are built from their parts, which parts
 * are refused, and how a finished path is taken apart again. The fixture puts the process in New
 * York time, because the day folder follows the machine's zone while the hex seconds in the name
 * do not. Set has to succeed before the Build calls give a usable path, and the last test also
 * measures a real file on disk.
 */
#include "recorder/engine/MediaFileNameBuilder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "tools/testsupport/temp_dir.h"

namespace {

// 2024-04-22 18:05:30 UTC.
constexpr int32_t kEpoch = 0x6626a6ea;

class MediaFileNameBuilderTest : public ::testing::Test {
protected:
    // tzset makes the C library read TZ again; localtime_r is not required to do so itself, so
    // changing the variable alone might have no effect.
    void SetUp() override {
        setenv("TZ", "America/New_York", 1);
        tzset();
    }
    void TearDown() override {
        unsetenv("TZ");
        tzset();
    }
};

TEST_F(MediaFileNameBuilderTest, ChannelFileOfTheWorkedExample) {
    MediaFileNameBuilder builder;
    ASSERT_TRUE(builder.Set("Hearing7", "/data/Recorded Content/Hearing7/Recordings/", "mp3", 102, 1,
                            WallClockTime(kEpoch, 250000u, 0), 0));
    EXPECT_EQ(builder.BuildFolder(), "/data/Recorded Content/Hearing7/Recordings/001/20240422");
    EXPECT_EQ(builder.BuildFileName(), "Hearing7~6626a6ea~0~1~102~250.mp3");
    EXPECT_EQ(builder.BuildFullPath(),
              "/data/Recorded Content/Hearing7/Recordings/001/20240422/Hearing7~6626a6ea~0~1~102~250.mp3");
}

TEST_F(MediaFileNameBuilderTest, NameFields) {
    struct Case {
        const char* root;
        int32_t folderIndex, segment, tzSeconds;
        uint32_t micros;
        const char* folder;
        const char* name;
    };
    // The offset field holds whole hours without a sign: -18000 s and 19800 s (5.5 h) both give 5.
    // Microseconds are cut to milliseconds, neither rounded nor padded: 999999 gives 999 and 5000
    // gives 5. Index 12 is 012 in the folder but 12 in the name, and a segment shows up as _3 only
    // when it is not 0.
    const Case cases[] = {
        {"/r", 0, 0, 0, 0, "/r/000/20240422", "J~6626a6ea~0~0~102~0.mp3"},
        {"/r/", 12, 0, 0, 5000, "/r/012/20240422", "J~6626a6ea~0~12~102~5.mp3"},
        {"/r", 1, 0, -18000, 999999, "/r/001/20240422", "J~6626a6ea~5~1~102~999.mp3"},
        {"/r", 1, 0, 19800, 0, "/r/001/20240422", "J~6626a6ea~5~1~102~0.mp3"},
        {"/r", 1, 3, 0, 0, "/r/001/20240422", "J~6626a6ea~0~1~102_3~0.mp3"},
    };
    for (const Case& c : cases) {
        WallClockTime time(kEpoch, c.micros, 0);
        time.SetTzOffsetSeconds(c.tzSeconds);
        MediaFileNameBuilder builder;
        ASSERT_TRUE(builder.Set("J", c.root, "mp3", 102, c.folderIndex, time, c.segment));
        EXPECT_EQ(builder.BuildFolder(), c.folder);
        EXPECT_EQ(builder.BuildFileName(), c.name);
    }
}

TEST_F(MediaFileNameBuilderTest, DayFolderFollowsTheMachinesOffset) {
    // 02:00 UTC on the 22nd is still the 21st in New York.
    MediaFileNameBuilder builder;
    ASSERT_TRUE(builder.Set("J", "/r", "hxv", 1, 0, WallClockTime(kEpoch - 16 * 3600 - 330, 0u, 0), 0));
    EXPECT_EQ(builder.BuildFolder(), "/r/000/20240421");
    // The same builder now names another day, so the day is worked out when BuildFolder runs, not
    // kept from Set. 02:00 UTC is 11:00 on the 22nd in Tokyo.
    setenv("TZ", "Asia/Tokyo", 1);
    tzset();
    EXPECT_EQ(builder.BuildFolder(), "/r/000/20240422");
}

TEST_F(MediaFileNameBuilderTest, RefusesTextsThatLeaveTheFolderOrBreakTheName) {
    // Slashes of both kinds and double dots could lead out of the folder, and a tilde would add a
    // field to the name. A leading dot and control characters, 0x7F included, are refused too.
    const char* bad[] = {"", "a/b", "a\\b", "..", "up..dir", ".hidden", "a~b", "tab\there", "bell\x07", "del\x7f"};
    for (const char* prefix : bad) {
        MediaFileNameBuilder builder;
        EXPECT_FALSE(builder.Set(prefix, "/r", "mp3", 102, 0, WallClockTime(kEpoch, 0u, 0), 0)) << prefix;
        EXPECT_FALSE(builder.IsValid());
        EXPECT_EQ(builder.BuildFullPath(), "");
    }
    // Spaces, single dots inside the text and bytes above 0x7F pass.
    const char* good[] = {"Hearing7", "Courtroom 4", "Smith v. Jones", "Zürich-2"};
    for (const char* prefix : good) {
        MediaFileNameBuilder builder;
        EXPECT_TRUE(builder.Set(prefix, "/r", "mp3", 102, 0, WallClockTime(kEpoch, 0u, 0), 0)) << prefix;
    }
    MediaFileNameBuilder builder;
    EXPECT_FALSE(builder.Set("J", "/r", "../mp3", 102, 0, WallClockTime(kEpoch, 0u, 0), 0));
}

TEST_F(MediaFileNameBuilderTest, ReadsAPathBack) {
    const std::string path = "/data/Hearing7/Recordings/001/20240422/Hearing7~6626a6ea~0~1~102~250.mp3";
    MediaFileNameBuilder builder(path);
    ASSERT_TRUE(builder.IsValid());
    EXPECT_EQ(builder.GetPrefix(), "Hearing7");
    EXPECT_EQ(builder.GetFolderIndex(), 1);
    EXPECT_EQ(builder.GetStreamCode(), 102);
    EXPECT_EQ(builder.GetExtension(), "mp3");
    EXPECT_EQ(builder.GetTime()->GetEpochSeconds(), static_cast<uint32_t>(kEpoch));
    EXPECT_EQ(builder.GetTime()->GetMicroseconds(), 250000u);
    EXPECT_EQ(builder.BuildFullPath(), path);
    EXPECT_FALSE(MediaFileNameBuilder("/data/x.mp3").IsValid());
    // The prefix rules hold for a parsed path as well as for Set: this one has all its fields, but
    // its prefix is "..".
    EXPECT_FALSE(MediaFileNameBuilder("/data/Recordings/001/20240422/..~6626a6ea~0~1~102~250.mp3").IsValid());
}

TEST_F(MediaFileNameBuilderTest, FileSizeOfTheNamedFile) {
    testsupport::TempDir dir;
    MediaFileNameBuilder builder;
    ASSERT_TRUE(builder.Set("J", dir.path(), "mp3", 102, 2, WallClockTime(kEpoch, 0u, 0), 0));
    EXPECT_EQ(builder.GetFileSize(), 0);
    ASSERT_EQ(std::system(("mkdir -p '" + builder.BuildFolder() + "'").c_str()), 0);
    ASSERT_TRUE(testsupport::WriteWholeFile(builder.BuildFullPath(), std::string(1234, 'x')));
    EXPECT_EQ(builder.GetFileSize(), 1234);
}

}  // namespace
