// The copy's segment list and the check of the folder a copy goes to.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "player/CopySegments.h"
#include "tools/testsupport/temp_dir.h"

namespace {

// Times are seconds held in a double, and the tests build others by adding to this one: kTen +
// 1800 is 10:30:00 and kTen - 3600 is 09:00:00.
constexpr double kTen = 1713780000.0;  // 2024-04-22 10:00:00 UTC

TEST(CopySegments, SegmentsAreRefusedWithTheirMessageOrListedInTimeOrder) {
    // One segment to try against a list that already holds another, with the answer Add should
    // give.
    struct Case {
        const char* what;
        double start, end;
        SegmentRefusal expected;
    };
    // Listed first: 10:30:00 to 11:00:00.
    const Case cases[] = {
        {"equal times", kTen, kTen, SegmentRefusal::kEqualTimes},
        {"reversed", kTen + 600, kTen, SegmentRefusal::kStartAfterEnd},
        {"overlapping the listed one", kTen + 1500, kTen + 2400, SegmentRefusal::kOverlaps},
        {"inside the listed one", kTen + 2000, kTen + 2100, SegmentRefusal::kOverlaps},
        {"holding the listed one", kTen, kTen + 7200, SegmentRefusal::kOverlaps},
        {"ending where the listed one starts", kTen, kTen + 1800, SegmentRefusal::kOverlaps},
        {"starting where the listed one ends", kTen + 3600, kTen + 4000, SegmentRefusal::kOverlaps},
        {"earlier, apart", kTen - 3600, kTen - 3300, SegmentRefusal::kAdded},
        {"later, apart", kTen + 3601, kTen + 4000, SegmentRefusal::kAdded},
    };
    for (const Case& c : cases) {
        // A new list for each case keeps an accepted segment from overlapping the ones tried after
        // it.
        CopySegmentList list;
        ASSERT_EQ(list.Add(kTen + 1800, kTen + 3600), SegmentRefusal::kAdded);
        // Both ends of a listed segment count as taken: a start at 11:00:00 (kTen + 3600) is
        // refused, while one at 11:00:01 (kTen + 3601) is added.
        EXPECT_EQ(list.Add(c.start, c.end), c.expected) << c.what;
        // A refused segment must leave the list as it was, with the first entry alone.
        EXPECT_EQ(list.Segments().size(), c.expected == SegmentRefusal::kAdded ? 2u : 1u) << c.what;
    }
    // STREQ compares the characters; EXPECT_EQ on C strings would compare their addresses.
    EXPECT_STREQ(SegmentRefusalText(SegmentRefusal::kEqualTimes), "Start time cannot match end time!");
    EXPECT_STREQ(SegmentRefusalText(SegmentRefusal::kStartAfterEnd), "Start time cannot be after end time!");
    EXPECT_STREQ(SegmentRefusalText(SegmentRefusal::kOverlaps),
                 "Invalid time segment selected. Time segments cannot overlap!");

    // 09:00 to 09:05 added after 10:00 to 10:30 is listed, and copied, first;
    // removing by position takes the one shown there.
    CopySegmentList list;
    ASSERT_EQ(list.Add(kTen, kTen + 1800), SegmentRefusal::kAdded);
    ASSERT_EQ(list.Add(kTen - 3600, kTen - 3300), SegmentRefusal::kAdded);
    ASSERT_EQ(list.Segments().size(), 2u);
    EXPECT_EQ(list.Segments()[0], (CopySegment{kTen - 3600, kTen - 3300}));
    EXPECT_EQ(CopySegmentList::EntryText(list.Segments()[0], 0), "09:00:00 to 09:05:00");
    // The second argument is an offset from UTC in seconds: minus four hours turns 10:00:00 into
    // 06:00:00. It changes the text alone, not the stored times.
    EXPECT_EQ(CopySegmentList::EntryText(list.Segments()[1], -4 * 3600), "06:00:00 to 06:30:00");
    EXPECT_TRUE(list.Remove(0));
    // One entry is left after the first removal, so position 1 is past the end and Remove reports
    // false.
    EXPECT_FALSE(list.Remove(1));
    ASSERT_EQ(list.Segments().size(), 1u);
    EXPECT_EQ(list.Segments()[0].start, kTen);
}

TEST(CopySegments, ASegmentAcrossMidnightKeepsBothDates) {
    const double midnight = 1713830400.0;  // 2024-04-23 00:00:00 UTC
    CopySegmentList list;
    ASSERT_EQ(list.Add(midnight - 600, midnight + 600), SegmentRefusal::kAdded);
    // The 1200 seconds show that full times are stored. With clock times alone, the end at 00:10
    // would come before the start at 23:50, though the entry text shows no more than those.
    EXPECT_EQ(list.Segments()[0].end - list.Segments()[0].start, 1200.0);
    EXPECT_EQ(CopySegmentList::EntryText(list.Segments()[0], 0), "23:50:00 to 00:10:00");
    // The same clock times a day apart are a different segment.
    EXPECT_EQ(list.Add(midnight - 600 + 86400, midnight + 600 + 86400), SegmentRefusal::kAdded);
    // And one that reaches into it from the day before is refused.
    EXPECT_EQ(list.Add(midnight - 1200, midnight - 300), SegmentRefusal::kOverlaps);
}

TEST(CopySegments, DestinationsInTheSessionOrNotWritableAreRefusedAndAFullOneIsAskedAbout) {
    testsupport::TempDir dir;
    const std::string root = dir.file("Archive");
    std::filesystem::create_directories(root + "/Recordings/000");
    std::filesystem::create_directories(dir.file("Full"));
    testsupport::WriteWholeFile(dir.file("Full/earlier.txt"), "x");
    std::filesystem::create_directories(dir.file("Empty"));
    testsupport::WriteWholeFile(dir.file("AFile"), "x");
    // A path through this link differs in text from the root but leads to the same folder, so
    // comparing strings would not catch it.
    std::filesystem::create_directory_symlink(root, dir.file("LinkToArchive"));
    std::filesystem::create_directories(dir.file("Locked"));
    // Mode 0500 lets the owner list and enter the folder but not create anything in it.
    chmod(dir.file("Locked").c_str(), 0500);

    struct Case {
        const char* what;
        std::string destination;
        DestinationCheck expected;
    };
    // Root is not held back by the permission bits, so the locked folder counts as usable when the
    // tests run as root.
    const bool root_user = geteuid() == 0;
    // A destination is refused when it is the session root, lies below it or contains it.
    // "Full/../Archive/Copy" comes out as "Archive/Copy" and so lies inside. The last folder of a
    // path need not exist, but its parent must: "Case 12" is usable, "Missing/Case 12" is not.
    const Case cases[] = {
        {"the session root", root, DestinationCheck::kSessionFolder},
        {"the session root with a slash", root + "/", DestinationCheck::kSessionFolder},
        {"inside it", root + "/Recordings/Copy", DestinationCheck::kSessionFolder},
        {"inside it by another spelling", dir.file("Full/../Archive/Copy"), DestinationCheck::kSessionFolder},
        {"inside it through a link", dir.file("LinkToArchive/Copy"), DestinationCheck::kSessionFolder},
        {"holding it", dir.path(), DestinationCheck::kSessionFolder},
        {"a full folder", dir.file("Full"), DestinationCheck::kNotEmpty},
        {"an empty folder", dir.file("Empty"), DestinationCheck::kUsable},
        {"a new folder", dir.file("Case 12"), DestinationCheck::kUsable},
        {"a new folder with a slash", dir.file("Case 12/"), DestinationCheck::kUsable},
        {"a file", dir.file("AFile"), DestinationCheck::kNotFolder},
        {"in a missing folder", dir.file("Missing/Case 12"), DestinationCheck::kNoParent},
        {"no folder", "", DestinationCheck::kEmpty},
        {"in a folder it cannot write", dir.file("Locked/Case 12"),
         root_user ? DestinationCheck::kUsable : DestinationCheck::kNotWritable},
    };
    for (const Case& c : cases) {
        std::string message;
        EXPECT_EQ(CheckCopyDestination(c.destination, root, &message), c.expected) << c.what;
        // A full folder also has to bring a message, since anything other than kUsable needs text
        // to show.
        if (c.expected != DestinationCheck::kUsable) {
            EXPECT_FALSE(message.empty()) << c.what;
        }
    }
    std::string message;
    CheckCopyDestination(dir.file("Missing/Case 12"), root, &message);
    // The message has to contain the path of the missing parent, so the reader can tell which
    // folder is absent.
    EXPECT_NE(message.find(dir.file("Missing")), std::string::npos) << message;
    // Gives the owner write access back before the temporary folder goes out of scope. The checks
    // above are EXPECTs, so a failed one still lets the test get here.
    chmod(dir.file("Locked").c_str(), 0700);
}

}  // namespace
