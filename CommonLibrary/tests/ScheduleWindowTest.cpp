/*
 * Checks how a chxSchedule turns into calendar times and which moments its window holds. Window
 * builds a schedule with fixed hours and At builds a moment; the table test pairs the two for each
 * schedule type, with moments on both sides of the start and the stop.
 */
#include <gtest/gtest.h>

#include "CommonLibrary/chxSchedule.h"

namespace {

// The day of the week is taken as given, not worked out from the date, so a caller must pass a
// matching pair: 7 March 2024 is a Thursday, 4.
plat::SystemTime At(int year, int month, int day, int dayOfWeek, int hour, int minute, int second,
                    int millis = 0) {
    plat::SystemTime t;
    t.wYear = static_cast<uint16_t>(year);
    t.wMonth = static_cast<uint16_t>(month);
    t.wDay = static_cast<uint16_t>(day);
    t.wDayOfWeek = static_cast<uint16_t>(dayOfWeek);
    t.wHour = static_cast<uint16_t>(hour);
    t.wMinute = static_cast<uint16_t>(minute);
    t.wSecond = static_cast<uint16_t>(second);
    t.wMilliseconds = static_cast<uint16_t>(millis);
    return t;
}

// The window runs from 09:30:00 to 17:00:15. The start second and stop minute are not set here, so
// the tests rely on a new chxSchedule having them at zero.
chxSchedule Window(int type, int dayOfWeek, int year, int month, int day) {
    chxSchedule s;
    s.type = type;
    s.dayOfWeek = dayOfWeek;
    s.year = year;
    s.month = month;
    s.day = day;
    s.startTimeHour = 9;
    s.startTimeMinute = 30;
    s.stopTimeHour = 17;
    s.stopTimeSecond = 15;
    return s;
}

TEST(ScheduleWindow, StartAndEndAsCalendarTimes) {
    const chxSchedule s = Window(2, 4, 2024, 3, 7);
    plat::SystemTime start, end;
    s.FormatStartToSystemTime(&start);
    s.FormatEndToSystemTime(&end);
    EXPECT_EQ(start.wYear, 2024);
    EXPECT_EQ(start.wMonth, 3);
    EXPECT_EQ(start.wDay, 7);
    EXPECT_EQ(start.wDayOfWeek, 4);
    EXPECT_EQ(start.wHour, 9);
    EXPECT_EQ(start.wMinute, 30);
    EXPECT_EQ(start.wSecond, 0);
    EXPECT_EQ(end.wHour, 17);
    EXPECT_EQ(end.wMinute, 0);
    EXPECT_EQ(end.wSecond, 15);
    EXPECT_EQ(end.wMilliseconds, 0);
}

TEST(ScheduleWindow, StartIsInsideStopIsNot) {
    struct Case {
        // Weekly and daily schedules carry a zero date, so those cases fail if the date is
        // compared for types 0 and 1. The daily ones keep day 4 and are tried on day 5, to show
        // that the weekday is not compared either.
        chxSchedule schedule;
        plat::SystemTime time;
        bool inside;
        const char* what;
    } cases[] = {
        // Weekly on Thursday (4).
        {Window(0, 4, 0, 0, 0), At(2024, 3, 7, 4, 9, 30, 0), true, "weekly at the start"},
        {Window(0, 4, 0, 0, 0), At(2024, 3, 7, 4, 9, 29, 59, 999), false, "weekly a moment before"},
        {Window(0, 4, 0, 0, 0), At(2024, 3, 7, 4, 17, 0, 14, 999), true, "weekly just before the stop"},
        {Window(0, 4, 0, 0, 0), At(2024, 3, 7, 4, 17, 0, 15), false, "weekly at the stop"},
        {Window(0, 4, 0, 0, 0), At(2024, 3, 8, 5, 12, 0, 0), false, "weekly on another day"},
        // Daily: any day of the week.
        {Window(1, 4, 0, 0, 0), At(2024, 3, 8, 5, 12, 0, 0), true, "daily on another day"},
        {Window(1, 4, 0, 0, 0), At(2024, 3, 8, 5, 8, 0, 0), false, "daily before the start"},
        // One date.
        {Window(2, 4, 2024, 3, 7), At(2024, 3, 7, 4, 12, 0, 0), true, "dated on the date"},
        {Window(2, 4, 2024, 3, 7), At(2024, 3, 8, 5, 12, 0, 0), false, "dated a day later"},
        {Window(2, 4, 2024, 3, 7), At(2023, 3, 7, 2, 12, 0, 0), false, "dated a year earlier"},
        {Window(2, 4, 2024, 3, 7), At(2024, 3, 7, 4, 17, 0, 15), false, "dated at the stop"},
        // Unknown types never match.
        {Window(3, 4, 2024, 3, 7), At(2024, 3, 7, 4, 12, 0, 0), false, "type 3"},
        {Window(-1, 4, 2024, 3, 7), At(2024, 3, 7, 4, 12, 0, 0), false, "type -1"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.schedule.IsInTimeWindow(c.time), c.inside) << c.what;

    // A stop before the start holds no time at all.
    chxSchedule inverted = Window(1, 0, 0, 0, 0);
    // This makes the window 22:30:00 to 06:00:15. It is not taken as running over midnight: 23:00
    // is past the stop and 05:00 is before the start, so both are outside.
    inverted.startTimeHour = 22;
    inverted.stopTimeHour = 6;
    EXPECT_FALSE(inverted.IsInTimeWindow(At(2024, 3, 7, 4, 23, 0, 0)));
    EXPECT_FALSE(inverted.IsInTimeWindow(At(2024, 3, 7, 4, 5, 0, 0)));
}

}  // namespace
