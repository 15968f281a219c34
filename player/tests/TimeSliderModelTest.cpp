// The time slider's ranges, play time, selection and clock text.
#include <gtest/gtest.h>

#include "player/kit/TimeSliderModel.h"

namespace {

// A result of 0 means "no snap": the time lies inside a block, on its edge (200), or outside the
// outermost blocks. In a gap, earlier gives the end of the block before and later the start of the
// one after, so 250 between 100-200 and 300-400 gives 200 or 300.
TEST(TimeSliderModel, SnapsIntoTheGapsBetweenBlocksOnly) {
    TimeSliderModel two;
    two.AddRange(100, 200, false);
    two.AddRange(300, 400, true);
    TimeSliderModel one;
    one.AddRange(100, 200, false);
    TimeSliderModel three;
    three.AddRange(100, 200, false);
    three.AddRange(300, 400, false);
    // The fraction is cut, not rounded: snapping later from 450 must give 500, not 501.
    three.AddRange(500.7, 600, false);
    const struct {
        const TimeSliderModel* model;
        int t;
        bool earlier;
        int snapped;
    } cases[] = {
        {&two, 250, true, 200},  {&two, 250, false, 300}, {&two, 150, true, 0},   {&two, 200, false, 0},
        {&two, 50, true, 0},     {&two, 450, false, 0},   {&one, 250, true, 0},   {&one, 50, false, 0},
        {&three, 450, false, 500}, {&three, 450, true, 400}, {&three, 250, false, 300},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.model->SnapToTimeBlock(c.t, c.earlier), c.snapped) << c.t << (c.earlier ? " earlier" : " later");
    }
}

TEST(TimeSliderModel, KeepsBoundsSelectionAndAClampedWholeSecondPlayTime) {
    TimeSliderModel model;
    model.AddRange(1000, 2000, false);
    model.AddRange(3000, 4000, true);
    EXPECT_EQ(model.RangeStart(), 1000);
    EXPECT_EQ(model.RangeEnd(), 4000);
    EXPECT_EQ(model.GetSelectionStart(), 1000);
    EXPECT_EQ(model.GetSelectionEnd(), 4000);
    ASSERT_EQ(model.Ranges().size(), 2u);
    EXPECT_TRUE(model.Ranges()[1].getKind());  // sealed

    // The order of the steps matters, since each is judged against the play time the one before
    // left. A step within the same whole second is ignored entirely: after 1500.2, setting 1500.8
    // reports no change and 1500.2 stays.
    const struct {
        double t;
        bool changes;
        double playTime;
    } steps[] = {
        {500, true, 1000},     // clamped to the start
        {1000.9, false, 1000}, // same whole second
        {1500.2, true, 1500.2},
        {1500.8, false, 1500.2},
        {9000, true, 4000},    // clamped to the end
    };
    for (const auto& s : steps) {
        EXPECT_EQ(model.SetPlayTime(s.t), s.changes) << s.t;
        EXPECT_DOUBLE_EQ(model.PlayTime(), s.playTime) << s.t;
    }
    model.ClearRanges();
    EXPECT_TRUE(model.Ranges().empty());
    EXPECT_EQ(model.RangeEnd(), 4000);  // kept until the next range
    model.AddRange(500, 600, false);
    EXPECT_EQ(model.RangeStart(), 500);
}

// The offset is added to the UTC time before the hour is taken, so midnight at -5 * 3600 falls on
// 19:00 of the day before and shows as 07:00:00 PM. Hours 0 and 12 both show as 12.
TEST(TimeSliderModel, FormatsTheClockOnTwelveHoursInTheZoneOffsetInSeconds) {
    TimeSliderModel model;
    const double midnight = 1765670400;  // 2025-12-14 00:00:00 UTC
    const struct {
        double t;
        int offset;
        const char* text;
    } cases[] = {
        {midnight, 0, "12:00:00 AM"},
        {midnight + 3600 + 2 * 60 + 3, 0, "01:02:03 AM"},
        {midnight + 12 * 3600, 0, "12:00:00 PM"},
        {midnight + 13 * 3600 + 59, 0, "01:00:59 PM"},
        {midnight + 23 * 3600 + 59 * 60 + 59, 0, "11:59:59 PM"},
        {midnight, -5 * 3600, "07:00:00 PM"},
        {midnight, 19800, "05:30:00 AM"},  // a zone half an hour off the hour
    };
    for (const auto& c : cases) {
        // One model serves all rows and keeps its offset, so each row sets its own before
        // formatting.
        model.SetTzOffsetSeconds(c.offset);
        EXPECT_EQ(model.FormatTime(c.t), c.text) << c.offset;
    }
}

}  // namespace
