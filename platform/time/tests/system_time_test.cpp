/*
 * Checks conversions between three forms of time: seconds since 1970, calendar fields, and a
 * 64-bit count of 100 ns ticks since 1601 split into two 32-bit halves. Small builders make the
 * expected calendar values, and one comparison covers every field including the weekday. Most
 * tests go out and back again, so an error in either direction shows up. The rest probe leap
 * years, the limits of the accepted range and the live clock.
 */
#include "platform/time/system_time.h"

#include <gtest/gtest.h>
#include <time.h>

#include "platform/time/clock.h"

namespace {

using plat::FileTime;
using plat::SystemTime;

// The weekday is not filled in here. A value meant for SameFields needs WithWeekday as well, while
// the conversions to ticks are given such values as they are.
SystemTime Fields(uint16_t y, uint16_t mo, uint16_t d, uint16_t h = 0, uint16_t mi = 0, uint16_t s = 0,
                  uint16_t ms = 0) {
    SystemTime st;
    st.wYear = y;
    st.wMonth = mo;
    st.wDay = d;
    st.wHour = h;
    st.wMinute = mi;
    st.wSecond = s;
    st.wMilliseconds = ms;
    return st;
}

::testing::AssertionResult SameFields(const SystemTime& a, const SystemTime& b) {
    if (a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay && a.wHour == b.wHour &&
        a.wMinute == b.wMinute && a.wSecond == b.wSecond && a.wMilliseconds == b.wMilliseconds &&
        a.wDayOfWeek == b.wDayOfWeek)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << a.wYear << "-" << a.wMonth << "-" << a.wDay << " " << a.wHour << ":" << a.wMinute << ":"
           << a.wSecond << "." << a.wMilliseconds << " dow " << a.wDayOfWeek << " vs " << b.wYear << "-"
           << b.wMonth << "-" << b.wDay << " " << b.wHour << ":" << b.wMinute << ":" << b.wSecond << "."
           << b.wMilliseconds << " dow " << b.wDayOfWeek;
}

TEST(FileTime, EpochValueAndHalves) {
    FileTime ft;
    ASSERT_TRUE(plat::SystemTimeToFileTime(Fields(1970, 1, 1), &ft));
    EXPECT_EQ(plat::FileTimeToInt64(ft), 116444736000000000LL);
    // The low half has its top bit set, so joining the halves through a signed 32-bit type would
    // give a wrong total.
    EXPECT_EQ(ft.dwHighDateTime, 0x019DB1DEu);
    EXPECT_EQ(ft.dwLowDateTime, 0xD53E8000u);

    SystemTime st;
    ASSERT_TRUE(plat::FileTimeToSystemTime(ft, &st));
    SystemTime expected = Fields(1970, 1, 1);
    expected.wDayOfWeek = 4;  // Thursday
    EXPECT_TRUE(SameFields(st, expected));

    // The values sit on both sides of the 32-bit border: 0xFFFFFFFF fills only the low half and
    // 0x100000000 only the high one.
    for (int64_t v : std::initializer_list<int64_t>{0, 1, 0xFFFFFFFF, 0x100000000, plat::kFileTimeUnixEpoch,
                                                     0x7FFFFFFFFFFFFFFF})
        EXPECT_EQ(plat::FileTimeToInt64(plat::FileTimeFromInt64(v)), v);
}

struct KnownInstant {
    int64_t epoch;
    SystemTime fields;  // with wDayOfWeek
};

SystemTime WithWeekday(SystemTime st, uint16_t dow) {
    st.wDayOfWeek = dow;
    return st;
}

// Weekdays count from Sunday as 0. The rows include the second before 1970, the last second of a
// signed 32-bit count and the one after it, the last of an unsigned one, and the first instant of
// 1601.
const KnownInstant kKnown[] = {
    {0, WithWeekday(Fields(1970, 1, 1), 4)},
    {-1, WithWeekday(Fields(1969, 12, 31, 23, 59, 59), 3)},
    {951782400, WithWeekday(Fields(2000, 2, 29), 2)},
    {2147483647, WithWeekday(Fields(2038, 1, 19, 3, 14, 7), 2)},
    {2147483648, WithWeekday(Fields(2038, 1, 19, 3, 14, 8), 2)},
    {4294967295, WithWeekday(Fields(2106, 2, 7, 6, 28, 15), 0)},
    {4102444800, WithWeekday(Fields(2100, 1, 1), 5)},
    {253402300799, WithWeekday(Fields(9999, 12, 31, 23, 59, 59), 5)},
    {-11644473600, WithWeekday(Fields(1601, 1, 1), 1)},
};

TEST(SystemTime, KnownInstantsBothWays) {
    for (const KnownInstant& k : kKnown) {
        EXPECT_TRUE(SameFields(plat::SystemTimeFromEpoch(k.epoch), k.fields)) << k.epoch;
        EXPECT_EQ(plat::EpochFromSystemTime(k.fields), k.epoch);

        FileTime ft;
        ASSERT_TRUE(plat::SystemTimeToFileTime(k.fields, &ft)) << k.epoch;
        // A second holds 10,000,000 ticks. For the 1601 row the sum is exactly 0, the smallest
        // tick count that converts.
        EXPECT_EQ(plat::FileTimeToInt64(ft), plat::kFileTimeUnixEpoch + k.epoch * 10000000) << k.epoch;
        SystemTime back;
        ASSERT_TRUE(plat::FileTimeToSystemTime(ft, &back));
        EXPECT_TRUE(SameFields(back, k.fields)) << k.epoch;
    }
}

// The C library's gmtime_r is an independent reference for every field.
TEST(SystemTime, AgreesWithGmtimeOverFourCenturies) {
    // Runs from the start of 1601 up to the start of 2500. The extra 3607 seconds on top of a week
    // shift the time of day by an hour and seven seconds at each step, so hours, minutes and
    // seconds vary too.
    for (int64_t t = -11644473600; t < 16725225600; t += 86400 * 7 + 3607) {
        const time_t tt = t;
        tm ref{};
        ASSERT_NE(gmtime_r(&tt, &ref), nullptr);
        const SystemTime st = plat::SystemTimeFromEpoch(t, 250);
        ASSERT_EQ(st.wYear, ref.tm_year + 1900) << t;
        ASSERT_EQ(st.wMonth, ref.tm_mon + 1) << t;
        ASSERT_EQ(st.wDay, ref.tm_mday) << t;
        ASSERT_EQ(st.wDayOfWeek, ref.tm_wday) << t;
        ASSERT_EQ(st.wHour, ref.tm_hour) << t;
        ASSERT_EQ(st.wMinute, ref.tm_min) << t;
        ASSERT_EQ(st.wSecond, ref.tm_sec) << t;
        ASSERT_EQ(st.wMilliseconds, 250) << t;
        // The 250 ms must be dropped, not rounded, and for instants before 1970 as well.
        ASSERT_EQ(plat::EpochFromSystemTime(st), t);

        FileTime ft;
        ASSERT_TRUE(plat::SystemTimeToFileTime(st, &ft)) << t;
        SystemTime back;
        ASSERT_TRUE(plat::FileTimeToSystemTime(ft, &back));
        ASSERT_TRUE(SameFields(back, st)) << t;
    }
}

TEST(SystemTime, MillisecondsCarryIntoSeconds) {
    // One millisecond before 1970 borrows a whole second: the seconds become -1 and the
    // milliseconds 999.
    EXPECT_TRUE(SameFields(plat::SystemTimeFromEpoch(0, -1), WithWeekday(Fields(1969, 12, 31, 23, 59, 59, 999), 3)));
    // 59 s plus 1500 ms is 60.5 s, which carries on into the minute.
    EXPECT_TRUE(SameFields(plat::SystemTimeFromEpoch(59, 1500), WithWeekday(Fields(1970, 1, 1, 0, 1, 0, 500), 4)));
}

TEST(SystemTime, LeapDaysAreValidOnlyInLeapYears) {
    struct Case {
        uint16_t year;
        bool leap;
    };
    // 1900 and 2100 divide by 100 but not by 400, so they have no leap day; 2000 and 2400 do.
    for (const Case c : {Case{2000, true}, Case{1900, false}, Case{2024, true}, Case{2023, false},
                         Case{2100, false}, Case{2400, true}, Case{1604, true}}) {
        FileTime ft;
        EXPECT_EQ(plat::SystemTimeToFileTime(Fields(c.year, 2, 29), &ft), c.leap) << c.year;
        // The day after 28 February is 29 February or 1 March.
        const SystemTime next = plat::SystemTimeFromEpoch(plat::EpochFromSystemTime(Fields(c.year, 2, 28)) + 86400);
        EXPECT_EQ(next.wMonth, c.leap ? 2 : 3) << c.year;
        EXPECT_EQ(next.wDay, c.leap ? 29 : 1) << c.year;
    }
}

TEST(SystemTime, OutOfRangeFieldsAreRefused) {
    // Each entry breaks a single field. The first two lie one day before and one day after the
    // accepted years, 1601 to 30827.
    const SystemTime bad[] = {
        Fields(1600, 12, 31), Fields(30828, 1, 1),        Fields(2024, 0, 1),
        Fields(2024, 13, 1),  Fields(2024, 1, 0),         Fields(2024, 4, 31),
        Fields(2024, 1, 1, 24), Fields(2024, 1, 1, 0, 60), Fields(2024, 1, 1, 0, 0, 60),
        Fields(2024, 1, 1, 0, 0, 0, 1000),
    };
    for (const SystemTime& st : bad) {
        FileTime ft;
        // A marker value, so that a write by the refused conversion can be noticed.
        ft.dwLowDateTime = 0x12345678;
        EXPECT_FALSE(plat::SystemTimeToFileTime(st, &ft)) << st.wYear << "-" << st.wMonth << "-" << st.wDay;
        EXPECT_EQ(ft.dwLowDateTime, 0x12345678u) << "a refused conversion leaves the output alone";
    }
}

TEST(FileTime, ValuesPastTheLastYearOrNegativeAreRefused) {
    FileTime last;
    ASSERT_TRUE(plat::SystemTimeToFileTime(Fields(30827, 12, 31, 23, 59, 59, 999), &last));
    SystemTime st;
    ASSERT_TRUE(plat::FileTimeToSystemTime(last, &st));
    EXPECT_EQ(st.wYear, 30827);
    EXPECT_EQ(st.wMilliseconds, 999);

    // 10000 ticks are one millisecond, which moves the last accepted .999 to the first instant of
    // the year 30828.
    const int64_t firstPast = plat::FileTimeToInt64(last) + 10000;
    EXPECT_FALSE(plat::FileTimeToSystemTime(plat::FileTimeFromInt64(firstPast), &st));
    EXPECT_FALSE(plat::FileTimeToSystemTime(plat::FileTimeFromInt64(0x7FFFFFFFFFFFFFFFLL), &st));
    EXPECT_FALSE(plat::FileTimeToSystemTime(plat::FileTimeFromInt64(-1), &st));
}

TEST(FileTime, NowMatchesTheWallClock) {
    const plat::UtcTime before = plat::UtcNow();
    const int64_t ft = plat::FileTimeToInt64(plat::GetSystemTimeAsFileTime());
    const plat::UtcTime after = plat::UtcNow();
    // Microseconds become ticks by a factor of 10. A file time cut to whole milliseconds could
    // fall below this bound, so the finer digits are tested too.
    const int64_t lo = plat::kFileTimeUnixEpoch + before.seconds * 10000000 + before.microseconds * 10;
    const int64_t hi = plat::kFileTimeUnixEpoch + after.seconds * 10000000 + after.microseconds * 10;
    EXPECT_GE(ft, lo);
    EXPECT_LE(ft, hi);

    const SystemTime utc = plat::UtcSystemTimeNow();
    // This reading is taken after the closing one, so it may already be in the next second.
    EXPECT_LE(plat::EpochFromSystemTime(utc) - after.seconds, 1);
    EXPECT_GE(plat::EpochFromSystemTime(utc), before.seconds);
}

}  // namespace
