/*
 * Builds small trees of recordings and database files in temporary folders and checks what the
 * session, channel, file and path functions find in them. Recordings lie under root/channel/day,
 * and a file name begins with its location, ended by the first "~"; many checks turn on that part
 * matching whole, so that "Court 1" never brings in "Court 10". SessionTree gives its tests one
 * common tree, to which some add files of their own. Result lists are mostly cleared between
 * searches, so that a check sees what one call found.
 */
#include "CommonLibrary/SessionFolders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "CommonLibrary/FolderWalk.h"
#include "platform/fs/fs.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using testsupport::TempDir;
using Strings = std::vector<std::string>;

// A failed ASSERT_ leaves only this helper, and the test goes on without the file. The folder is
// made by EnsureFolderForFile, itself tested below, so a fault there shows up in many tests at
// once. The default content is 4 bytes long, which the Listings test checks as a size.
void Touch(const std::string& path, const std::string& bytes = "data") {
    ASSERT_TRUE(EnsureFolderForFile(path)) << path;
    ASSERT_TRUE(testsupport::WriteWholeFile(path, bytes)) << path;
}

// For results whose order a check does not depend on.
Strings Sorted(Strings v) {
    std::sort(v.begin(), v.end());
    return v;
}

// A recordings root with two locations whose names are look-alikes, on two
// days, three channels for "Court 1" on the 7th and one for "Court 10".
class SessionTree : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder above the root has a "~" and a "." in its name, so code that splits the whole
        // path instead of the file name gives wrong results. Channels 003 and 004 are left out on
        // purpose for the channel counts, and "notes.mp3" and "README" have no "~" and so name no
        // location.
        rec = dir.file("Job~1.x/Recordings");
        const char* files[] = {
            "000/20240307/Court 1~65e9f0a1~0~0~102~250.mp3",
            "000/20240307/Court 1~65e9f0a1~0~0~1~250.hxv",
            "000/20240307/Court 10~65e9f100~0~0~102~5.mp3",
            "001/20240307/Court 1~65e9f0a1~0~1~102~250.mp3",
            "001/20240307/sub/Court 1~65e9f0b0~0~1~102~7.mp3",
            "002/20240307/Court 1~65e9f0a1~0~2~102~250.sealedAudio",
            "005/20240307/Court 1~65e9f0a1~0~5~102~250.mp3",
            "000/20240308/Court 1~65eb4221~0~0~102~1.mp3",
            "000/20240308/Court 1~65eb4300~0~0~102~2.mp3",
            "000/20240308/notes.mp3",
            "000/20240308/README",
        };
        for (const char* f : files) Touch(rec + "/" + f);
    }
    // gtest makes a new fixture for each test, so files that one test adds are not there for the
    // next.
    TempDir dir;
    std::string rec;
};

TEST_F(SessionTree, FindsTheSessionsOfTheRoot) {
    std::vector<RecordedSessionInfo> sessions;
    FindRecordedSessionName(sessions, rec);
    // Eleven files make three sessions: a session is one location on one day, whatever its number
    // of channels or files. The two files of "Court 1" on the 8th count once.
    ASSERT_EQ(sessions.size(), 3u);
    auto has = [&](const std::string& name, int day) {
        // Asks for exactly one match, so a session listed twice fails as well as a missing one.
        return std::count_if(sessions.begin(), sessions.end(), [&](const RecordedSessionInfo& s) {
                   return s.name == name && s.year == 2024 && s.month == 3 && s.day == day;
               }) == 1;
    };
    EXPECT_TRUE(has("Court 1", 7));
    EXPECT_TRUE(has("Court 10", 7));
    EXPECT_TRUE(has("Court 1", 8));
}

TEST_F(SessionTree, CollectsLabelsAcrossFoldersKeepingTheFirstFolderAndEachDateOnce) {
    // A second recordings folder with "Court 1" again (a day already listed
    // and a new one) and a label of its own.
    const std::string other = dir.file("Other/Recordings");
    Touch(other + "/000/20240308/Court 1~65eb4400~0~0~102~1.mp3");
    Touch(other + "/000/20240310/Court 1~65ed9400~0~0~102~1.mp3");
    Touch(other + "/000/20240310/Court 2~65ed9400~0~0~102~1.mp3");
    std::vector<SessionLabelEntry> entries;
    CollectSessionLabels(entries, rec);
    CollectSessionLabels(entries, other);
    // A folder that does not exist adds nothing and leaves the entries gathered so far as they
    // were.
    CollectSessionLabels(entries, dir.file("missing"));
    using Date = SessionLabelEntry::Date;
    // In listing order: "Court 10~" sorts before "Court 1~".
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].label, "Court 10");
    EXPECT_EQ(entries[0].dates, (std::vector<Date>{{2024, 3, 7}}));
    EXPECT_EQ(entries[1].label, "Court 1");
    // The first folder stays even though 10 March exists only under the other one, so an entry's
    // folder need not hold all of its dates.
    EXPECT_EQ(entries[1].folder, rec);
    EXPECT_EQ(entries[1].dates, (std::vector<Date>{{2024, 3, 7}, {2024, 3, 8}, {2024, 3, 10}}));
    EXPECT_EQ(entries[2].label, "Court 2");
    EXPECT_EQ(entries[2].folder, other);
}

TEST_F(SessionTree, CountsConsecutiveChannelsOfOneLocation) {
    // Counting goes up from channel 000 and ends at the first one without the location: 000, 001
    // and 002 give 3, and the gap at 003 hides 005. Channel 002 has only a sealedAudio file, so
    // sealed recordings count too.
    EXPECT_EQ(CountSessionChannels(rec, 2024, 3, 7, "Court 1"), 3);  // 005 is not counted
    EXPECT_EQ(CountSessionChannels(rec, 2024, 3, 7, "Court 10"), 1);
    EXPECT_EQ(CountSessionChannels(rec, 2024, 3, 8, "Court 1"), 1);
    EXPECT_EQ(CountSessionChannels(rec, 2024, 3, 9, "Court 1"), 0);
    // The start of a location's name is not enough to match it.
    EXPECT_EQ(CountSessionChannels(rec, 2024, 3, 7, "Court"), 0);
}

TEST_F(SessionTree, ChannelFilesMatchTheirExtensionWhole) {
    // Look-alike names in a folder of their own: none makes it a channel.
    Touch(rec + "/000/20240309/Court 1~65ec93a1~0~0~102~1.mp3.bak");
    // Case counts in this search: a file ending in ".MP3" is not found when "mp3" is asked for.
    Touch(rec + "/000/20240309/Court 1~65ec93a1~0~0~102~2.MP3");
    Touch(rec + "/000/20240309/Court 1~65ec93a1~0~0~102~3.sealedAudioX");
    Strings files;
    EXPECT_FALSE(FindChannelDayFilesByExtension(files, rec, "Court 1", 2024, 3, 9, "mp3", 0));
    EXPECT_FALSE(FindChannelDayFilesByExtension(files, rec, "Court 1", 2024, 3, 9, "sealedAudio", 0));
    EXPECT_TRUE(files.empty());
    EXPECT_EQ(CountSessionChannels(rec, 2024, 3, 9, "Court 1"), 0);

    // One proper file beside the look-alikes makes the channel count, and it alone is listed.
    Touch(rec + "/000/20240309/Court 1~65ec93a1~0~0~102~4.mp3");
    EXPECT_TRUE(FindChannelDayFilesByExtension(files, rec, "Court 1", 2024, 3, 9, "mp3", 0));
    EXPECT_EQ(files, (Strings{rec + "/000/20240309/Court 1~65ec93a1~0~0~102~4.mp3"}));
    EXPECT_EQ(CountSessionChannels(rec, 2024, 3, 9, "Court 1"), 1);
}

TEST(SessionFolders, AllChannelFoldersFilledCountsThemAll) {
    TempDir dir;
    const std::string rec = dir.file("Recordings");
    constexpr int kLimit = 12;
    for (int i = 0; i < kLimit; ++i) {
        char name[64];
        // The name starts with its own "/", so it can be added straight to the root. Channel 11
        // gives the folder "/011".
        snprintf(name, sizeof name, "/%03d/20240307/R~65e9f0a1~0~%d~102~1.mp3", i, i);
        Touch(rec + name);
    }
    // With the limit at 12 the count ends at the limit, without a missing folder to stop it. With
    // 13 it ends because channel 012 is not there. Both must give 12.
    EXPECT_EQ(CountSessionChannels(rec, 2024, 3, 7, "R", kLimit), kLimit);
    EXPECT_EQ(CountSessionChannels(rec, 2024, 3, 7, "R", kLimit + 1), kLimit);
}

TEST_F(SessionTree, ChannelDayFilesMatchTheLocationExactly) {
    Strings files;
    EXPECT_TRUE(FindChannelDayFiles(files, rec, "Court 1", 2024, 3, 7, "mp3", 0));
    EXPECT_EQ(files, (Strings{rec + "/000/20240307/Court 1~65e9f0a1~0~0~102~250.mp3"}));

    files.clear();
    // Here "MP3" does find files ending in ".mp3", unlike the stricter search by extension above.
    // The file in "sub" shows that folders below the day are searched too.
    EXPECT_TRUE(FindChannelDayFiles(files, rec, "Court 1", 2024, 3, 7, "MP3", 1));
    EXPECT_EQ(Sorted(files), (Strings{rec + "/001/20240307/Court 1~65e9f0a1~0~1~102~250.mp3",
                                      rec + "/001/20240307/sub/Court 1~65e9f0b0~0~1~102~7.mp3"}));

    files.clear();
    // An empty location and an empty extension each match everything: both mp3 files and the hxv
    // file of channel 0.
    EXPECT_TRUE(FindChannelDayFiles(files, rec, "", 2024, 3, 7, "", 0));
    EXPECT_EQ(files.size(), 3u);
    files.clear();
    // The three refusals are a location in the wrong case, a channel with no folder and an empty
    // root; none of them may add a file.
    EXPECT_FALSE(FindChannelDayFiles(files, rec, "court 1", 2024, 3, 7, "mp3", 0));
    EXPECT_FALSE(FindChannelDayFiles(files, rec, "Court 1", 2024, 3, 7, "mp3", 3));
    EXPECT_FALSE(FindChannelDayFiles(files, "", "Court 1", 2024, 3, 7, "mp3", 0));
    EXPECT_TRUE(files.empty());
}

TEST_F(SessionTree, Listings) {
    Strings days;
    EXPECT_TRUE(EnumerateSubfolders(days, rec + "/000"));
    EXPECT_EQ(days, (Strings{rec + "/000/20240307", rec + "/000/20240308"}));
    EXPECT_FALSE(EnumerateSubfolders(days, rec + "/missing"));

    Strings files;
    EXPECT_TRUE(FindFilesByExtension(files, rec + "/001", true, "MP3", ""));
    EXPECT_EQ(files.size(), 2u);
    files.clear();
    EXPECT_TRUE(FindFilesByExtension(files, rec + "/000/20240307", false, "mp3", "Court 10"));
    EXPECT_EQ(files, (Strings{rec + "/000/20240307/Court 10~65e9f100~0~0~102~5.mp3"}));
    files.clear();
    // True although nothing matched: the result says that the folder could be listed, not that a
    // file was found. FindLocationFiles, below, returns false when it finds none.
    EXPECT_TRUE(FindFilesByExtension(files, rec + "/000/20240307", false, "mp3", "court"));
    EXPECT_TRUE(files.empty());

    std::vector<FindRecord> records;
    EXPECT_TRUE(ListFindRecords(records, rec + "/000/20240308", false, "", ""));
    EXPECT_EQ(records.size(), 4u);  // README is long enough
    records.clear();
    // The last text leaves files out here, while in FindFilesByExtension it picks them. Of the
    // three mp3 files of the day "notes.mp3" is dropped and two remain.
    EXPECT_TRUE(ListFindRecords(records, rec + "/000/20240308", false, "MP3", "notes"));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].size, 4u);
    EXPECT_EQ(records[0].FullPath(), rec + "/000/20240308/Court 1~65eb4221~0~0~102~1.mp3");
}

TEST_F(SessionTree, ThePlayersAndExportersNamesGiveTheSameResults) {
    // Location files: the name up to the first "~" equals the location exactly.
    Strings files;
    EXPECT_TRUE(FindLocationFiles(files, rec + "/000/20240307", false, "mp3", "Court 1"));
    EXPECT_EQ(files, (Strings{rec + "/000/20240307/Court 1~65e9f0a1~0~0~102~250.mp3"}));
    files.clear();
    // The file exists, but without a "~" its name holds no location, so even its full name does
    // not find it.
    EXPECT_FALSE(FindLocationFiles(files, rec + "/000/20240308", false, "", "notes.mp3"));
    EXPECT_FALSE(FindLocationFiles(files, "", false, "mp3", ""));
    EXPECT_TRUE(files.empty());
    EXPECT_TRUE(FindLocationFiles(files, rec + "/001", true, "mp3", "Court 1"));
    EXPECT_EQ(files.size(), 2u);

    EXPECT_EQ(CountChannelFolders(rec, 2024, 3, 7, "Court 1"), 3u);
    EXPECT_EQ(CountChannelFolders(rec, 2024, 3, 7, "Court 10"), 1u);
    // The 3 fits the unbroken channel folders 000 to 002, not the number of audio files, which is
    // larger.
    EXPECT_EQ(FindSessionAudioFiles(rec, 2024, 3, 7), 3);  // any location
    EXPECT_EQ(FindSessionAudioFiles(rec, 2024, 3, 9), 0);

    Strings a, b;
    EnumerateFilesInFolder(a, rec + "/000");
    // The two forms take the list and the folder in opposite order and give the same result.
    // Despite the name, what they list here are subfolders.
    EnumerateFilesInFolder(rec + "/000", b);
    EXPECT_EQ(a, (Strings{rec + "/000/20240307", rec + "/000/20240308"}));
    EXPECT_EQ(b, a);
    // An empty folder name leaves the list as it was, with its two entries.
    EnumerateFilesInFolder(a, "");
    EXPECT_EQ(a.size(), 2u);
}

// Two loops branch: following links, 64 levels of them are 2^64 folders. A
// linked folder is never entered (a real folder under a link's target is
// listed once, where it stands), and the walk says what it passed over.
TEST(SessionFolders, LinkedFoldersAreNeverEnteredAndTheWalkSaysSo) {
    TempDir dir;
    Touch(dir.file("a/f~1~0~0~102~0.mp3"));
    Touch(dir.file("a/sub/g~1~0~0~102~0.mp3"));
    std::filesystem::create_directory_symlink(dir.file("a"), dir.file("a/loop"));
    // The target is relative to the folder holding the link, so ".." in "a/sub" leads back to "a",
    // just as "loop" does.
    std::filesystem::create_directory_symlink("..", dir.file("a/sub/up"));
    Strings files;
    EXPECT_TRUE(FindFilesByExtension(files, dir.file("a"), true, "mp3", ""));
    EXPECT_EQ(files, (Strings{dir.file("a/f~1~0~0~102~0.mp3"), dir.file("a/sub/g~1~0~0~102~0.mp3")}));
    std::vector<FindRecord> records;
    FolderWalkReport report;
    EXPECT_TRUE(ListFindRecords(records, dir.file("a"), true, "mp3", "", &report));
    EXPECT_EQ(records.size(), files.size());
    // Passing over a link does not count as cutting the walk short; the two are reported apart.
    EXPECT_FALSE(report.cut);
    ASSERT_EQ(report.notEntered.size(), 2u);
    EXPECT_EQ(report.notEntered[0], std::make_pair(dir.file("a/loop"), std::string("a symbolic link to a folder")));
    EXPECT_EQ(report.notEntered[1].first, dir.file("a/sub/up"));

    // The channel listing names them, with a folder under a channel file's name.
    const std::string day = dir.file("r/000/20240307");
    Touch(day + "/Court~65e9e000~0~0~0~0.mp3");
    // The name alone would pass as a recording, so the listing must also check that the entry is a
    // file. The link made next points to its own day folder, and entering it would list the real
    // file again.
    std::filesystem::create_directories(day + "/Court~65e9e001~0~0~0~0.mp3");
    std::filesystem::create_directory_symlink(day, day + "/again");
    Strings listed;
    std::vector<LeftOutEntry> leftOut;
    EXPECT_TRUE(FindChannelDayFilesByExtension(listed, dir.file("r"), "Court", 2024, 3, 7, "mp3", 0, &leftOut));
    EXPECT_EQ(listed, (Strings{day + "/Court~65e9e000~0~0~0~0.mp3"}));
    std::vector<std::string> said;
    for (const LeftOutEntry& e : leftOut) said.push_back(e.path + ": " + e.why);
    // The order is checked as well: the link comes first, although "again" sorts after "Court" in
    // byte order.
    EXPECT_EQ(said, (Strings{day + "/again: a symbolic link to a folder, not entered",
                             day + "/Court~65e9e001~0~0~0~0.mp3: a folder, not a file"}));
}

// A listing reads no more names than it is allowed and says it stopped.
TEST(SessionFolders, AListingStopsAtItsBound) {
    TempDir dir;
    for (int i = 0; i < 10; ++i) Touch(dir.file("a/" + std::to_string(i) + ".mp3"));
    std::vector<plat::fs::DirEntry> entries;
    bool cut = false;
    ASSERT_TRUE(plat::fs::ListDirectory(dir.file("a"), &entries, 4, &cut));
    EXPECT_EQ(entries.size(), 4u);
    EXPECT_TRUE(cut);
    // A bound equal to the number of entries is not a cut, so a full list must be told apart from
    // one with more to come. The second call also replaces the earlier results, as appending would
    // give 14, and sets the flag back to false.
    ASSERT_TRUE(plat::fs::ListDirectory(dir.file("a"), &entries, 10, &cut));
    EXPECT_EQ(entries.size(), 10u);
    EXPECT_FALSE(cut);
}

TEST(SessionFolders, DatabaseListingsCompareTheLocationExactly) {
    TempDir dir;
    const std::string db = dir.file("x~y.z/Databases");
    for (const char* f : {"Court 1~20240307.xml", "Court 1~20240308.xml", "Court 1~20240309.xml",
                          "Court 10~20240307.xml", "Court 1~20240310.txt", "plain.xml"})
        Touch(db + "/" + f, "<database/>");

    Strings days;
    EnumerateXmlFiles(days, db, "Court 1");
    // What is returned is the part after the "~", with its extension. The ".txt" file is left out
    // although its location matches, and so is "plain.xml", which has no "~".
    EXPECT_EQ(days, (Strings{"20240307.xml", "20240308.xml", "20240309.xml"}));
    days.clear();
    EnumerateXmlFiles(days, db, "Court 10");
    EXPECT_EQ(days, (Strings{"20240307.xml"}));

    Strings names;
    EnumerateXmlLocationNames(names, db);
    // Each location is named once, though "Court 1" has three xml files.
    EXPECT_EQ(Sorted(names), (Strings{"Court 1", "Court 10"}));
    Strings sameNames;
    EXPECT_FALSE(ListDatabaseLocationNames(sameNames, db));  // false whatever it finds
    EXPECT_EQ(sameNames, names);
    Strings sameDays;
    ListLocationDatabaseFiles(sameDays, db, "Court 10");
    EXPECT_EQ(sameDays, (Strings{"20240307.xml"}));

    EXPECT_TRUE(DeleteStringList(names));
    EXPECT_TRUE(names.empty());
}

TEST(SessionFolders, FolderCreationAndSplitting) {
    TempDir dir;
    EXPECT_TRUE(CreateFolderTree(dir.file("a/b/c")));
    EXPECT_TRUE(plat::fs::IsDirectory(dir.file("a/b/c")));
    EXPECT_TRUE(CreateFolderTree(dir.file("a/b/c/")));  // exists already
    EXPECT_FALSE(CreateFolderTree(""));

    // A file with a long extension, and one without, get their folder made, not a folder of their name.
    EXPECT_TRUE(EnsureFolderForFile(dir.file("x.d/file")));
    EXPECT_TRUE(EnsureFolderForFile(dir.file("s/t/a~1~2.sealedAudio")));
    EXPECT_TRUE(plat::fs::IsDirectory(dir.file("x.d")));
    EXPECT_FALSE(plat::fs::Exists(dir.file("x.d/file")));
    EXPECT_TRUE(plat::fs::IsDirectory(dir.file("s/t")));
    EXPECT_FALSE(plat::fs::Exists(dir.file("s/t/a~1~2.sealedAudio")));

    Touch(dir.file("blocker"));
    // A plain file stands where a folder is needed, so nothing can be made below it and the call
    // must report failure.
    EXPECT_FALSE(EnsureFolderForFile(dir.file("blocker/inner/f.log")));

    struct Case {
        const char* path;
        const char* folder;
        const char* file;
    };
    // The folder keeps its closing separator, so folder and file joined give the path back.
    // Without a separator the folder is empty; with one at the very end the file is.
    const Case cases[] = {
        {"C:\\x\\y.log", "C:\\x\\", "y.log"},
        {"C:\\x.d\\file", "C:\\x.d\\", "file"},
        {"a/b.txt", "a/", "b.txt"},
        {"/a\\b/c", "/a\\b/", "c"},
        {"name.log", "", "name.log"},
        {"/dir/", "/dir/", ""},
    };
    for (const Case& c : cases) {
        // Both start as "?", so an output left unset fails even where an empty string is expected.
        std::string folder = "?", file = "?";
        SplitPathAtLastSeparator(c.path, folder, file);
        EXPECT_EQ(folder, c.folder) << c.path;
        EXPECT_EQ(file, c.file) << c.path;
    }
}

}  // namespace
