/*
 * Pins how local times become UTC seconds plus microseconds and back, and how a stopwatch reports
 * intervals. The constructors take an offset in whole hours and subtract it; the formatters and
 * GetParts add it again. Offsets given to the formatters and the setter are in seconds, so the two
 * units must not be mixed.
 */
#include "CommonLibrary/WallClockTime.h"

#include <gtest/gtest.h>

#include <clocale>
#include <thread>

#include "CommonLibrary/StopWatch.h"
#include "CommonLibrary/serialization/RawAsciiPacker.h"

namespace {

TEST(WallClockTime, SplitsAsPercentFRounds) {
    struct Case {
        double value;
        int64_t seconds;
        uint32_t micros;
    };
    // The microseconds are unsigned, so a negative value goes down to the second below and counts
    // up from there: -0.5 is second -1 plus 500000.
    const Case cases[] = {
        {0.5, 0, 500000},
        {1262304000.25, 1262304000, 250000},
        {41.9999996, 42, 0},         // rounding carries into the seconds
        {41.0000004, 41, 0},
        {-0.5, -1, 500000},          // negative values split with floor
        {-2.0, -2, 0},
        {-1.9999996, -2, 0},
    };
    for (const Case& c : cases) {
        // Starting values that no case expects, so an output left unwritten fails the test.
        int64_t s = -99;
        uint32_t us = 99;
        WallClockTime::SplitSeconds(c.value, &s, &us);
        EXPECT_EQ(s, c.seconds) << c.value;
        EXPECT_EQ(us, c.micros) << c.value;
    }
}

TEST(WallClockTime, ConstructorsApplyTheOffset) {
    WallClockTime half(0.5, 0);
    EXPECT_EQ(half.GetEpochSeconds(), 0u);
    EXPECT_EQ(half.GetMicroseconds(), 500000u);

    // The double is local time: 3600 local at one hour east is 0 in UTC.
    WallClockTime hour(3600.0, 1);
    EXPECT_EQ(hour.GetEpochSeconds(), 0u);
    EXPECT_EQ(hour.GetTzOffsetSeconds(), 3600);

    // 19:00 five hours west is midnight UTC on 1 January 2010, and the 250 milliseconds are kept
    // as 250000 microseconds.
    WallClockTime civil(2009, 12, 31, 19, 0, 0, 250, -5);
    EXPECT_EQ(civil.GetEpochSeconds(), 1262304000u);
    EXPECT_EQ(civil.GetMicroseconds(), 250000u);
    EXPECT_EQ(civil.FormatDateTime(), "12/31/2009 19:00:00");

    WallClockTime ints(int32_t{7200}, 12u, 2);
    EXPECT_EQ(ints.GetEpochSeconds(), 0u);
    EXPECT_EQ(ints.GetMicroseconds(), 12u);
}

TEST(WallClockTime, PartsAreTheLocalSecondsMicrosecondsAndOffset) {
    struct Case {
        WallClockTime time;
        int32_t local;
        uint32_t micros;
        int32_t offset;
    } cases[] = {
        {WallClockTime(int32_t{1262304000}, 250000u, 0), 1262304000, 250000, 0},
        {WallClockTime(2009, 12, 31, 19, 0, 0, 250, -5), 1262304000 - 5 * 3600, 250000, -18000},
        {WallClockTime(19800.75, 5), 19800, 750000, 18000},
    };
    // Rebuilding divides the offset by 3600, which loses nothing only because these offsets are
    // whole hours. Equality ignores the offset, so it is checked on its own.
    for (const Case& c : cases) {
        int32_t local = 0, offset = 0;
        uint32_t micros = 0;
        c.time.GetParts(&local, &micros, &offset);
        EXPECT_EQ(local, c.local);
        EXPECT_EQ(micros, c.micros);
        EXPECT_EQ(offset, c.offset);
        // The parts build the same time again.
        EXPECT_EQ(WallClockTime(local, micros, offset / 3600), c.time);
    }
    WallClockTime time(int32_t{100}, 1u, 0);
    time.GetParts(nullptr, nullptr, nullptr);  // every part is optional
}

TEST(WallClockTime, FormatsLocalTimeWithItsOwnOrAGivenOffset) {
    WallClockTime t(int32_t{1262304000 - 18000}, 0u, -5);
    ASSERT_EQ(t.GetEpochSeconds(), 1262304000u);
    EXPECT_EQ(t.FormatDateTime(), "12/31/2009 19:00:00");
    EXPECT_EQ(t.FormatDate(), "12/31/2009");
    EXPECT_EQ(t.FormatTime(), "19:00:00");
    EXPECT_EQ(t.FormatDateCompact(), "20091231");
    // A given offset replaces the stored one: with 0 the same instant falls on the next day.
    EXPECT_EQ(t.FormatDateCompact(0), "20100101");
    EXPECT_EQ(t.FormatDateTime(19800), "01/01/2010 05:30:00") << "half-hour zones keep their minutes";

    int d, m, y, h, mi, s;
    t.GetDate(&d, &m, &y);
    t.GetTimeOfDay(&h, &mi, &s);
    EXPECT_EQ((std::vector<int>{d, m, y, h, mi, s}), (std::vector<int>{31, 12, 2009, 19, 0, 0}));
}

TEST(WallClockTime, ArithmeticAndComparisons) {
    // The sum is split as "%f" rounds it: x.9999994 stays below the carry,
    // x.9999996 carries into the seconds.
    WallClockTime t(int32_t{1000}, 999999u, 0);
    t.AddSeconds(0.0000004);
    EXPECT_EQ(t.GetEpochSeconds(), 1000u);
    EXPECT_EQ(t.GetMicroseconds(), 999999u);
    // The 0.4 microseconds added before were rounded away, so this sum starts from 1000.999999
    // again.
    t.AddSeconds(0.0000006);
    EXPECT_EQ(t.GetEpochSeconds(), 1001u);
    EXPECT_EQ(t.GetMicroseconds(), 0u);

    WallClockTime a(int32_t{5000}, 10u, 0);
    WallClockTime b(int32_t{5000 + 3600}, 10u, 1);
    EXPECT_TRUE(a == b) << "offsets are not compared";
    WallClockTime c(int32_t{5000}, 11u, 0);
    EXPECT_TRUE(a < c);
    EXPECT_TRUE(c > a);
    EXPECT_TRUE(a <= b && a >= b && a != c);

    WallClockTime late(int32_t{-1}, 0u, 0);  // 0xFFFFFFFF: compared unsigned
    // A signed comparison would put -1 before 5000 and fail here.
    EXPECT_TRUE(late.IsLaterThan(a));

    WallClockTime zone(0.0, 0);
    zone.SetTzOffsetSeconds(-12600);
    // -12600 / 3600 is -3.5, cut toward zero to -3; the half hour is lost in whole hours.
    EXPECT_EQ(zone.GetTzOffsetHours(), -3);

    EXPECT_DOUBLE_EQ(WallClockTime(int32_t{10}, 500000u, 0).ToDouble(), 10.5);
}

TEST(WallClockTime, FileTimeAndSystemTimeConversions) {
    uint32_t s = 0, us = 0;
    // FILETIME counts 100-nanosecond ticks, so 1234567 of them are 123456.7 microseconds, which
    // must round to 123457 and not be cut to 123456.
    const int64_t ft = plat::kFileTimeUnixEpoch + 1262304000LL * 10000000 + 1234567;
    WallClockTime::FileTimeToEpoch(plat::FileTimeFromInt64(ft), &s, &us);
    EXPECT_EQ(s, 1262304000u);
    EXPECT_EQ(us, 123457u);

    plat::SystemTime st;
    WallClockTime::EpochToSystemTime(1262304000u, 250000u, &st);
    EXPECT_EQ(st.wYear, 2010);
    EXPECT_EQ(st.wMonth, 1);
    EXPECT_EQ(st.wDay, 1);
    EXPECT_EQ(st.wHour, 0);
    EXPECT_EQ(st.wMilliseconds, 250);
}

TEST(WallClockTime, PacksThreeLongFieldsInOrder) {
    WallClockTime t(int32_t{1262304000}, 42u, -5);
    RawAsciiPacker out;
    ASSERT_TRUE(t.Serialize(&out));
    std::unique_ptr<RawMessage> doc(out.SaveToBuffer());
    RawAsciiPacker in;
    in.LoadFromBuffer(doc.get());
    WallClockTime back(0.0, 0);
    ASSERT_TRUE(back.Deserialize(&in));
    // Compared field by field, since == would not notice a lost offset.
    EXPECT_EQ(back.GetEpochSeconds(), t.GetEpochSeconds());
    EXPECT_EQ(back.GetMicroseconds(), 42u);
    EXPECT_EQ(back.GetTzOffsetSeconds(), -18000);

    RawAsciiPacker truncated;
    // Only the first field is present, so reading fails at the second. Deserialize fills the
    // object in place, and a caller who needs the old value after a failure must keep a copy.
    truncated.PutLong("epochTimeSecondsInUtc", 77);
    std::unique_ptr<RawMessage> part(truncated.SaveToBuffer());
    in.LoadFromBuffer(part.get());
    EXPECT_FALSE(back.Deserialize(&in));
    EXPECT_EQ(back.GetEpochSeconds(), 77u) << "fields read before the failure keep their values";
}

TEST(WallClockTime, SplitsTheSameInADecimalCommaLocale) {
    // Copied into a string because a later setlocale call may overwrite the text it returned.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 locale not installed";
    int64_t s = 0;
    uint32_t us = 0;
    // Here "%f" writes 12.25 with a comma, so a split that relied on a decimal point would lose
    // the fraction.
    WallClockTime::SplitSeconds(12.25, &s, &us);
    // The locale belongs to the whole process, so it is put back before the checks, for the tests
    // that follow.
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(s, 12);
    EXPECT_EQ(us, 250000u);
}

TEST(StopWatch, MeasuresIntervals) {
    StopWatch never;
    EXPECT_FALSE(never.IsRunning());
    EXPECT_EQ(never.GetElapsedSeconds(), 0.0);

    StopWatch w;
    w.Start();
    EXPECT_TRUE(w.IsRunning());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // sleep_for waits at least the time asked, so the lower bounds are firm; the upper one is
    // loose to allow for a loaded machine.
    EXPECT_GE(w.GetRunningSeconds(), 0.05);
    w.Stop();
    EXPECT_FALSE(w.IsRunning());
    EXPECT_GE(w.GetElapsedSeconds(), 0.05);
    EXPECT_LT(w.GetElapsedSeconds(), 5.0);
}

}  // namespace
