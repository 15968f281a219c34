/*
 * Checks how archive roots are found and how their sessions are listed and searched, on real
 * folder trees under a temporary directory. MakeRoot creates the folders that make a root, SaveDay
 * stores a session in it, and an ArchiveSessionSet built from a semicolon-separated list is then
 * queried. Results depend on order: roots follow the list and then their folder names, and
 * location names and hits follow the roots.
 */
#include "CommonLibrary/audioVideo/annotations/ArchiveSessionSet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CommonLibrary/audioVideo/annotations/ChxSession.h"
#include "platform/fs/fs.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using player::ChxAnnotation;
using player::ChxSession;

// Without Recordings the folder must not count as a root. A failed ASSERT here leaves only this
// helper, not the calling test.
void MakeRoot(const std::string& root, bool withRecordings = true) {
    ASSERT_TRUE(plat::fs::CreateDirectories(root + "/Databases"));
    if (withRecordings) {
        ASSERT_TRUE(plat::fs::CreateDirectories(root + "/Recordings"));
    }
}

void SaveDay(const std::string& root, const std::string& location, int y, int m, int d,
             const std::string& event) {
    // The entry's timestamp is the same for whatever day is saved, so the dates the tests expect
    // can only come from SetDate.
    ChxSession s;
    s.SetLocation(location);
    s.SetDate(y, m, d);
    s.AddAnnotation(new ChxAnnotation("clerk", "Speaker", "Judge", event, "", "", "", location,
                                      1678204800.0, 0));
    ASSERT_TRUE(ChxSession::SaveToFolder(root + "/Databases", &s, 0.0, 0.0)) << s.GetLastError();
}

TEST(ArchiveSessionSetTest, FindsRootsAtLocationsAndOneLevelBelow) {
    testsupport::TempDir dir;
    const std::string first = dir.file("Arch~1");
    const std::string second = dir.file("Arch2");
    MakeRoot(first);
    // b~x is created before a but expected after it: subfolders come back in name order.
    MakeRoot(second + "/b~x");
    MakeRoot(second + "/a");
    // c lacks Recordings, and a/deeper is complete but lies two levels below the listed location,
    // so neither is a root.
    MakeRoot(second + "/c", false);
    MakeRoot(second + "/a/deeper");
    // The empty item between the two semicolons and the missing folder add no root and do not hide
    // the others.
    ArchiveSessionSet set(first + ";" + second + ";;" + dir.file("missing"), "Databases",
                          "Recordings");
    EXPECT_EQ(set.getArchiveRoots(),
              (std::vector<std::string>{first, second + "/a", second + "/b~x"}));

    ArchiveSessionSet none(dir.file("missing"), "Databases", "Recordings");
    std::vector<std::string> names;
    EXPECT_FALSE(none.getAllLocationNames(&names));
    EXPECT_TRUE(names.empty());
}

TEST(ArchiveSessionSetTest, ListsAndSearchesSessionsUnderTwoRootsWithTildesInFolders) {
    testsupport::TempDir dir;
    const std::string first = dir.file("Arch~1");
    const std::string second = dir.file("Old~Archive") + "/b~x";
    MakeRoot(first);
    MakeRoot(second);
    SaveDay(first, "Room", 2023, 5, 7, "Objection");
    SaveDay(first, "Room", 2023, 5, 8, "Recess");
    SaveDay(first, "Hall", 2023, 5, 7, "Opening");
    SaveDay(second, "Court 2", 2022, 12, 1, "objection overruled");
    // The same location in the later root is neither listed nor searched.
    SaveDay(second, "Room", 2021, 1, 1, "Objection");
    // A folder with a tilde in its name must not be listed as a location.
    ASSERT_TRUE(plat::fs::CreateDirectories(first + "/Databases/sub~folder"));

    // MakeRoot writes these folder names capitalised, so lower case here shows that their case
    // does not matter.
    ArchiveSessionSet set(first + ";" + dir.file("Old~Archive"), "databases", "recordings");
    std::vector<std::string> names;
    ASSERT_TRUE(set.getAllLocationNames(&names));
    EXPECT_EQ(names, (std::vector<std::string>{"Hall", "Room", "Court 2"}));

    std::string root;
    ASSERT_TRUE(set.findRootForDatabase("Court 2", &root));
    EXPECT_EQ(root, second);
    // "Court" is merely the beginning of "Court 2"; a location has to match as a whole.
    EXPECT_FALSE(set.findRootForDatabase("Court", &root));

    std::vector<ArchivedSessionDate> dates;
    ASSERT_TRUE(set.getAllDatesForLocationName("Room", &dates));
    ASSERT_EQ(dates.size(), 2u);
    EXPECT_EQ(dates[0].year, 2023);
    EXPECT_EQ(dates[0].month, 5);
    EXPECT_EQ(dates[0].day, 7);
    EXPECT_EQ(dates[0].dateText, "05/07/2023");
    EXPECT_EQ(dates[1].dateText, "05/08/2023");

    std::vector<ArchivedSessionEntry> hits;
    set.searchAllSessions("OBJECTION", &hits);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].locationName, "Room");
    EXPECT_EQ(hits[0].dateText, "05/07/2023");
    EXPECT_EQ(hits[1].locationName, "Court 2");
    EXPECT_EQ(hits[1].year, 2022);

    // An empty text matches every session that holds an entry.
    hits.clear();
    // The four are two days of Room, one of Hall and one of Court 2.
    set.searchAllSessions("", &hits);
    EXPECT_EQ(hits.size(), 4u);
}

TEST(ArchiveSessionSetTest, SkipsDatabaseNamesWithoutADate) {
    testsupport::TempDir dir;
    MakeRoot(dir.path());
    // A date is eight digits after the tilde: "1" is too short, "2023AB07" has letters in it, and
    // Room.xml has no tilde.
    for (const char* name : {"Room~1.xml", "Room~2023AB07.xml", "Room~20230507.xml", "Room.xml"}) {
        ASSERT_TRUE(testsupport::WriteWholeFile(dir.path() + "/Databases/" + name, "<d/>"));
    }
    ArchiveSessionSet set(dir.path(), "Databases", "Recordings");
    std::vector<ArchivedSessionDate> dates;
    ASSERT_TRUE(set.getAllDatesForLocationName("Room", &dates));
    ASSERT_EQ(dates.size(), 1u);
    EXPECT_EQ(dates[0].dateText, "05/07/2023");
}

}  // namespace
