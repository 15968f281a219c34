// The audio file database over day folders written in the test.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "CommonLibrary/EncryptionFile.h"
#include "common/CUniqueFile.h"
#include "legacy/gavinor/AudioFileDB.h"
#include "legacy/gavinor/tests/DayFixture.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using gavinor_test::WriteChannelFile;

// A Tuesday at noon, in the machine's own zone: the day folder is its local day.
long Noon() {
    // Midday leaves hours on either side, so the offsets used below, at most a few minutes, stay
    // in the same day folder. The -1 for tm_isdst lets mktime work out whether summer time
    // applies.
    struct tm noon {};
    noon.tm_year = 2026 - 1900;
    noon.tm_mon = 11;
    noon.tm_mday = 8;
    noon.tm_hour = 12;
    noon.tm_isdst = -1;
    return static_cast<long>(mktime(&noon));
}

// MP3-typed bytes (type 102: 4000 bytes per second).
std::string Seconds(double seconds) { return std::string(static_cast<size_t>(seconds * 4000), '\x11'); }

// Takes ownership of the file the database returns and deletes it. A null pointer becomes -1,
// which cannot be mistaken for a start time used here.
long StartOf(CUniqueFile* file) {
    std::unique_ptr<CUniqueFile> owned(file);
    return owned ? owned->GetTime() : -1;
}

// A file answers for its start, its end and the seconds between. Sizes set the lengths: 40000
// bytes at 4000 per second last 10 s, so the first file covers t to t+10. The half-second file has
// 2000 bytes, no whole second, and is not found even at its own start.
TEST(GavinorAudioFileDB, FindsTheFileThatSpansBothEndsIncluded) {
    testsupport::TempDir dir;
    const long t = Noon();
    WriteChannelFile(dir.path(), 0, "Court", t, 102, "mp3", Seconds(10));       // t .. t+10
    WriteChannelFile(dir.path(), 0, "Court", t + 10, 102, "mp3", Seconds(5));   // t+10 .. t+15
    WriteChannelFile(dir.path(), 0, "Court", t + 20, 102, "mp3", Seconds(0.5)); // under a second
    WriteChannelFile(dir.path(), 0, "Other", t + 30, 102, "mp3", Seconds(5));
    CAudioFileDB db(dir.path());
    // At t+10 both the first and the second file match, and the earlier one is returned. t+16
    // falls in the gap after t+15, and t+32 is covered only by a file of another location.
    const struct {
        long time;
        long start;  // -1: none
    } cases[] = {{t - 1, -1},     {t, t},           {t + 9, t},      {t + 10, t}, {t + 11, t + 10},
                 {t + 15, t + 10}, {t + 16, -1},    {t + 20, -1},    {t + 32, -1}};
    for (const auto& c : cases) EXPECT_EQ(StartOf(db.FindFileForTime(c.time, "Court", 0)), c.start) << c.time - t;
    // Where two files meet, the one that starts there when asked for it.
    EXPECT_EQ(StartOf(db.FindFileForTime(t + 10, "Court", 0, t + 10)), t + 10);
    // The same time that gave nothing for Court finds the file once its own location is asked for.
    EXPECT_EQ(StartOf(db.FindFileForTime(t + 32, "Other", 0)), t + 30);
    // Case matters; other channels have no files.
    EXPECT_EQ(StartOf(db.FindFileForTime(t + 1, "court", 0)), -1);
    // No folder 001 exists under this root, so a missing channel folder must give null rather than
    // an error.
    EXPECT_EQ(StartOf(db.FindFileForTime(t + 1, "Court", 1)), -1);
    // The calendar form reads the local time.
    const time_t at = t + 12;
    struct tm calendar {};
    localtime_r(&at, &calendar);
    EXPECT_EQ(StartOf(db.FindFileForTime(calendar, "Court", 0)), t + 10);
}

TEST(GavinorAudioFileDB, WaveFilesHideTheMp3FilesOfTheirFolder) {
    testsupport::TempDir dir;
    const long t = Noon();
    // This file covers t to t+60 and would answer for t+5 if the wave file were not in the same
    // folder.
    WriteChannelFile(dir.path(), 0, "Court", t, 102, "mp3", Seconds(60));
    // 4 s at 8000 Hz are 32000 samples, or 100 blocks of 65 bytes for 320 samples each. Those 6500
    // bytes divide by 1625 to 4 s, and the small header adds no further whole second.
    const std::string gsm = gavinor_test::SoxGsmWav(dir.path(), 4, 500);
    WriteChannelFile(dir.path(), 0, "Court", t + 100, 49, "wav", gsm);
    CAudioFileDB db(dir.path());
    EXPECT_EQ(StartOf(db.FindFileForTime(t + 5, "Court", 0)), -1);
    EXPECT_EQ(StartOf(db.FindFileForTime(t + 102, "Court", 0)), t + 100);
    // The session start skips the hidden MP3 file as well, otherwise it would be t.
    EXPECT_EQ(db.GetSessionStartTime(t, "Court"), t + 100);
    // 4 s of GSM with its header: size / 1625 whole seconds.
    EXPECT_EQ(db.GetSessionEndTime(t, "Court"), t + 100 + static_cast<long>(gsm.size() / 1625));
}

TEST(GavinorAudioFileDB, SessionTimesAndTheNextFile) {
    testsupport::TempDir dir;
    const long t = Noon();
    // The later file is written first, so the results cannot depend on the order of creation.
    WriteChannelFile(dir.path(), 0, "Court", t + 100, 102, "mp3", Seconds(20));
    WriteChannelFile(dir.path(), 0, "Court", t, 102, "mp3", Seconds(10));
    // Another location's file, listed first by name but starting later.
    WriteChannelFile(dir.path(), 0, "Annex", t + 300, 102, "mp3", Seconds(5));
    WriteChannelFile(dir.path(), 0, "Zeta", t + 50, 102, "mp3", Seconds(5));
    CAudioFileDB db(dir.path());
    EXPECT_EQ(db.GetSessionStartTime(t + 5, "Court"), t);
    // The session runs from the earliest start to the latest end of the location, across the gap
    // between t+10 and t+100: the last file starts at t+100 and lasts 20 s.
    EXPECT_EQ(db.GetSessionEndTime(t + 5, "Court"), t + 120);
    // An unknown location answers 0 for both times, so callers must treat 0 as no session.
    EXPECT_EQ(db.GetSessionStartTime(t + 5, "Nowhere"), 0);
    EXPECT_EQ(db.GetSessionEndTime(t + 5, "Nowhere"), 0);
    // Name order is Annex, Court(t), Court(t+100), Zeta: the smallest later
    // start wins, whatever its location.
    EXPECT_EQ(CAudioFileDB::FindNextFileTime(t, "Court", 0, db.GetRootPath()), t + 50);
    // The search is strictly for later starts: asked at t+50 it passes over the file starting
    // there. At t+300, the last start of all, it answers 0.
    EXPECT_EQ(CAudioFileDB::FindNextFileTime(t + 50, "Court", 0, db.GetRootPath()), t + 100);
    EXPECT_EQ(CAudioFileDB::FindNextFileTime(t + 300, "Court", 0, db.GetRootPath()), 0);
    // Each file gives its start and its end, both followed by the byte 0x81, and a bar separates
    // the files. The hex escape ends at the bar because a bar is no hex digit.
    const std::string expected = std::to_string(t) + "\x81" + std::to_string(t + 10) + "\x81|" +
                                 std::to_string(t + 100) + "\x81" + std::to_string(t + 120) + "\x81";
    EXPECT_EQ(db.GetSessionTimesText(t, "Court"), expected);
    EXPECT_EQ(db.GetSessionTimesText(t, "Nowhere"), "");
}

TEST(GavinorAudioFileDB, LogicalChannelFileUnderADeepRoot) {
    testsupport::TempDir dir;
    const long t = Noon();
    const std::string root = dir.path() + "/Recorded Content/Job/Recordings";
    const std::string path = WriteChannelFile(root, 0, "Court", t, 102, "mp3", Seconds(10));
    // Only a placeholder with a well-formed name; a successful search replaces it with the file
    // found.
    CUniqueFile found(std::string("x~1~0~0~0.mp3"));
    EXPECT_TRUE(CAudioFileDB::FindLogicalChannelFile(&found, root, t + 3, "Court"));
    // Path and name join without a separator, so GetPath must end in a slash.
    EXPECT_EQ(found.GetPath() + found.GetName(), path);
    // A trailing slash on the root is accepted, an empty location matches Court, and t+10 is still
    // inside because the end counts.
    EXPECT_TRUE(CAudioFileDB::FindLogicalChannelFile(&found, root + "/", t + 10, ""));
    EXPECT_FALSE(CAudioFileDB::FindLogicalChannelFile(&found, root, t + 11, "Court"));
    EXPECT_FALSE(CAudioFileDB::FindLogicalChannelFile(&found, root, t + 3, "Annex"));
}

TEST(GavinorAudioFileDB, EncipheredRangeRecordsOfTheLocationOnly) {
    testsupport::TempDir dir;
    const long t = Noon();
    const std::string path = WriteChannelFile(dir.path(), 0, "Court", t, 102, "mp3", Seconds(10));
    const std::string folder = std::filesystem::path(path).parent_path().string() + "/";
    // Records of two ranges, one of another location, and files that are no
    // record of this location.
    ASSERT_TRUE(chxEncryptionFile::EncryptInclusive(path, t + 1, t + 2, 4000, 7));
    // Both ends of a range count: t+5 to t+6 is two seconds, so 8000 bytes from offset 20000.
    ASSERT_TRUE(chxEncryptionFile::EncryptInclusive(path, t + 5, t + 6, 4000, 7));
    // Courtroom begins with Court, so comparing only the start of the name would wrongly take this
    // file in. The copies have the same contents as the real record, which leaves the file name to
    // tell them apart.
    std::filesystem::copy_file(folder + chxEncryptionFile::RecordFileName("Court", t + 1, t + 2),
                               folder + chxEncryptionFile::RecordFileName("Courtroom", t + 1, t + 2));
    std::filesystem::copy_file(folder + chxEncryptionFile::RecordFileName("Court", t + 1, t + 2),
                               folder + "no-tilde-Court.dat");
    CAudioFileDB db(dir.path());
    std::vector<std::unique_ptr<chxEncryptedFileData>> records;
    db.PopulateEncryptedFileInfos(t, "Court", records);
    // ASSERT rather than EXPECT, since the next lines index both records.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]->StartTime, t + 1);
    EXPECT_EQ(records[1]->StartTime, t + 5);
    const std::string text = db.SerializeEncryptedFileInfos(t, "Court");
    // The records are joined by the byte 0x84 in order of start time, with none after the last.
    EXPECT_EQ(text, records[0]->Serialize() + "\x84" + records[1]->Serialize());
    EXPECT_EQ(db.SerializeEncryptedFileInfos(t, "Annex"), "");
}

}  // namespace
