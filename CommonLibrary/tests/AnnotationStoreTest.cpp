// The day rules of the annotation store: each annotation in the database of
// its own local date, an annotation without a time dated now, a refused
// store counted and reported.
#include "CommonLibrary/AnnotationStore.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "CommonLibrary/ChxAnnotation.h"
#include "CommonLibrary/IAmLoggable.h"
#include "CommonLibrary/KelvorakSessionDatabase.h"
#include "tools/testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A calendar date as people write it, with the month from 1 and the full year, which is the form
// the KelvorakSessionDatabase constructor is given here.
struct Day {
    int year, month, day;
};

// Drops the fraction of a second and converts with localtime_r in the process's zone. tm_year
// counts from 1900 and tm_mon from 0, so in UTC 1797249600 gives 126 + 1900, 11 + 1 and 14:
// 2026-12-14.
Day LocalDayOf(double at) {
    const std::time_t seconds = static_cast<std::time_t>(at);
    std::tm local{};
    localtime_r(&seconds, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

class AnnotationStoreTest : public ::testing::Test {
protected:
    AnnotationStoreTest() : folder_(dir_.path() + "/Databases/") { fs::create_directories(folder_); }
    // Asks a database object for its path, so the tests hold no copy of the file naming rule.
    std::string DayFile(const Day& d) {
        return KelvorakSessionDatabase(folder_, "Court1", d.year, d.month, d.day).BuildFilePath();
    }
    std::string DayText(const Day& d) { return testsupport::ReadWholeFile(DayFile(d)); }

    // Must stay declared before folder_: members are initialised in declaration order, and folder_
    // is built from dir_.path().
    testsupport::TempDir dir_;
    const std::string folder_;
    IAmLoggable log_{"AnnotationStoreTest"};
};

TEST_F(AnnotationStoreTest, EachAnnotationGoesIntoTheDatabaseOfItsOwnLocalDate) {
    // Noon UTC three days apart: different local dates in every zone.
    const double first = 1797249600.0, later = first + 3 * 86400.0;
    AnnotationStore store(folder_, "Court1", &log_);
    ASSERT_TRUE(store.Store(ChxAnnotation("clerk", "speaker", "Judge", "first day", "Court1", first)));
    ASSERT_TRUE(store.Store(ChxAnnotation("clerk", "speaker", "Judge", "later day", "Court1", later)));
    // Goes back to the first date after the later one, so the store has to change databases twice
    // and add to a day file that already exists.
    ASSERT_TRUE(store.Store(ChxAnnotation("clerk", "speaker", "Judge", "first day again", "Court1", first + 60)));

    const std::string firstText = DayText(LocalDayOf(first)), laterText = DayText(LocalDayOf(later));
    EXPECT_NE(firstText.find("first day"), std::string::npos);
    EXPECT_NE(firstText.find("first day again"), std::string::npos);
    EXPECT_EQ(firstText.find("later day"), std::string::npos);
    EXPECT_NE(laterText.find("later day"), std::string::npos);
    // "first day" also begins "first day again", so this one search rules out both of the other
    // date's annotations.
    EXPECT_EQ(laterText.find("first day"), std::string::npos);
    // The database in hand is that of the day last stored to.
    EXPECT_EQ(store.GetDatabase().BuildFilePath(), DayFile(LocalDayOf(first)));
    EXPECT_EQ(store.GetFailedCount(), 0);
}

TEST_F(AnnotationStoreTest, AnAnnotationWithoutATimeIsDatedNow) {
    ChxAnnotation undated;
    undated.event = "no time given";
    AnnotationStore::Packed packed;
    // Read before Pack, so the packed time cannot be smaller; the five seconds above it leave room
    // for a slow run.
    const double before = static_cast<double>(std::time(nullptr));
    ASSERT_TRUE(AnnotationStore::Pack(undated, &packed));
    EXPECT_GE(packed.seconds, static_cast<int32_t>(before));
    EXPECT_LE(packed.seconds, static_cast<int32_t>(before) + 5);

    AnnotationStore store(folder_, "Court1", &log_);
    ASSERT_TRUE(store.Store(undated));
    // The day file is looked up from the time Pack chose, since the undated annotation itself has
    // no date to go by.
    EXPECT_NE(DayText(LocalDayOf(packed.seconds)).find("no time given"), std::string::npos);
}

TEST_F(AnnotationStoreTest, ARefusedStoreIsCountedWithTheDatabasesReason) {
    const double at = 1797249600.0;
    // A folder stands where the day's file should be.
    fs::create_directories(DayFile(LocalDayOf(at)));
    AnnotationStore store(folder_, "Court1", &log_);
    AnnotationStore::Packed packed;
    // Packing is a static step that needs no store, so it succeeds here and the refusal below
    // comes from StorePacked alone.
    ASSERT_TRUE(AnnotationStore::Pack(ChxAnnotation("clerk", "speaker", "Judge", "kept out", "Court1", at), &packed));
    AnnotationStore::Attempt attempt;
    EXPECT_FALSE(store.StorePacked(packed, &attempt));
    EXPECT_FALSE(attempt.why.empty());
    EXPECT_EQ(store.GetFailedCount(), 1);
    // The refused store must leave what stood at the path in place, not remove it to make room for
    // a file.
    EXPECT_TRUE(fs::is_directory(DayFile(LocalDayOf(at))));
}

}  // namespace
