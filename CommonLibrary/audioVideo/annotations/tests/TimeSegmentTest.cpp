/*
 * Checks TimeSegment built from epoch seconds and from calendar fields, and the conversion between
 * the two forms.
 */
#include "CommonLibrary/audioVideo/annotations/TimeSegment.h"

#include <gtest/gtest.h>

namespace {

// Values are not checked, so that the tests can build an invalid date such as month 13.
plat::SystemTime At(int year, int month, int day, int hour, int minute, int second, int ms) {
    plat::SystemTime t;
    t.wYear = static_cast<uint16_t>(year);
    t.wMonth = static_cast<uint16_t>(month);
    t.wDay = static_cast<uint16_t>(day);
    t.wHour = static_cast<uint16_t>(hour);
    t.wMinute = static_cast<uint16_t>(minute);
    t.wSecond = static_cast<uint16_t>(second);
    t.wMilliseconds = static_cast<uint16_t>(ms);
    return t;
}

TEST(TimeSegmentTest, EpochSegmentRoundsTheLengthAndDropsFractionsFromTheFields) {
    const TimeSegment s(1000.75, 1002.25, true);
    EXPECT_EQ(s.getDurationMilliseconds(), 1500);
    EXPECT_TRUE(s.getKind());
    const plat::SystemTime start = s.getStartSystemTime();
    EXPECT_EQ(start.wYear, 1970);
    // 1000 seconds are 16 minutes 40. The fraction .75 is missing from the calendar fields but
    // kept in the epoch time.
    EXPECT_EQ(start.wMinute * 60 + start.wSecond, 1000);
    EXPECT_EQ(start.wMilliseconds, 0);
    EXPECT_EQ(s.getEndSystemTime().wMinute * 60 + s.getEndSystemTime().wSecond, 1002);
    EXPECT_EQ(s.getStartEpochTime(), 1000.75);

    struct Case {
        double start, end;
        int32_t ms;
    } cases[] = {{100.0, 99.9996, 0}, {100.0, 99.9994, -1}, {100.0, 100.0006, 1}, {0.0, 0.0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(TimeSegment(c.start, c.end, false).getDurationMilliseconds(), c.ms) << c.end;
    }
}

TEST(TimeSegmentTest, CalendarSegmentKeepsMilliseconds) {
    const TimeSegment s(At(2023, 3, 7, 12, 0, 0, 500), At(2023, 3, 7, 12, 0, 1, 0), false);
    EXPECT_EQ(s.getDurationMilliseconds(), 500);
    EXPECT_DOUBLE_EQ(s.getStartEpochTime(), 1678190400.5);

    EXPECT_EQ(systemTimeToEpochSeconds(At(1970, 1, 1, 0, 0, 0, 0)), 0.0);
    // A date that cannot be converted gives 0.0, the same as the epoch itself. The segment below
    // therefore runs from 0 to 1 second, which is 1000 ms.
    EXPECT_EQ(systemTimeToEpochSeconds(At(2023, 13, 1, 0, 0, 0, 0)), 0.0);
    EXPECT_EQ(TimeSegment(At(2023, 13, 1, 0, 0, 0, 0), At(1970, 1, 1, 0, 0, 1, 0), false)
                  .getDurationMilliseconds(),
              1000);
}

}  // namespace
