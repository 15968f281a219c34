/*
 * Checks the zone offset in seconds east of UTC that the time library reports for a given instant.
 * Each test puts a zone into the TZ variable through a scoped guard, asks for the offset at a
 * fixed winter or summer instant, and compares it with a literal. TZ belongs to the whole process,
 * so the guard must restore it or later tests would run in the wrong zone.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/time/clock.h"
#include "platform/time/system_time.h"

namespace {

// Sets TZ for the life of the object and puts the previous value back.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        // The text is copied into a string because the setenv below may invalidate the pointer
        // getenv returned.
        if (const char* old = getenv("TZ"))
            previous_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        // An empty optional means TZ was not set at all, which differs from being set to an empty
        // text, so it is unset again.
        if (previous_)
            setenv("TZ", previous_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> previous_;
};

// A C library can silently treat an unknown zone name as UTC, so absent data has to be detected
// before the offsets are compared.
bool ZoneDataInstalled(const std::string& zone) {
    return access(("/usr/share/zoneinfo/" + zone).c_str(), R_OK) == 0;
}

constexpr int64_t k15January2024 = 1705320000;  // 12:00 UTC
constexpr int64_t k15July2024 = 1721044800;     // 12:00 UTC

TEST(LocalUtcOffset, FollowsTheZoneAndDaylightSavingWithoutRoundingToHours) {
    struct Case {
        const char* zone;
        int64_t at;
        int32_t offset;
    };
    // Half and quarter hours catch rounding: 20700 is 5 h 45 min. Adelaide has its larger offset
    // in January, as summer time runs there in the southern summer.
    const Case cases[] = {
        {"UTC", k15January2024, 0},
        {"Asia/Kolkata", k15January2024, 19800},
        {"Asia/Kathmandu", k15July2024, 20700},
        {"America/New_York", k15January2024, -18000},
        {"America/New_York", k15July2024, -14400},
        {"America/St_Johns", k15January2024, -12600},
        {"Australia/Adelaide", k15January2024, 37800},
        {"Australia/Adelaide", k15July2024, 34200},
    };
    for (const Case& c : cases) {
        if (!ZoneDataInstalled(c.zone)) {
            ADD_FAILURE() << "zone data missing for " << c.zone << " (install tzdata)";
            continue;
        }
        ScopedTimeZone tz(c.zone);
        EXPECT_EQ(plat::LocalUtcOffsetSeconds(c.at), c.offset) << c.zone << " at " << c.at;
    }
}

// A POSIX rule needs no zone data at all.
TEST(LocalUtcOffset, PosixRuleStrings) {
    // POSIX counts hours west of Greenwich as positive, so EST5 gives -18000 and IST-5:30 gives
    // +19800.
    ScopedTimeZone tz("EST5EDT,M3.2.0,M11.1.0");
    EXPECT_EQ(plat::LocalUtcOffsetSeconds(k15January2024), -18000);
    EXPECT_EQ(plat::LocalUtcOffsetSeconds(k15July2024), -14400);
    ScopedTimeZone half("IST-5:30");
    EXPECT_EQ(plat::LocalUtcOffsetSeconds(k15July2024), 19800);
}

// Callers set TZ and ask at once, from any thread; nobody calls tzset for them.
TEST(LocalUtcOffset, FollowsTzChangedWithoutTzsetFromSeveralThreads) {
    ScopedTimeZone start("UTC0");
    // TZ is changed before the threads start and again after they are joined, since setenv must
    // not run beside readers of the environment.
    setenv("TZ", "IST-5:30", 1);
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&wrong] {
            for (int n = 0; n < 200; ++n)
                if (plat::LocalUtcOffsetSeconds(k15July2024) != 19800)
                    ++wrong;
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    setenv("TZ", "UTC0", 1);
    EXPECT_EQ(plat::LocalUtcOffsetSeconds(k15July2024), 0);
}

TEST(LocalSystemTime, IsUtcShiftedByTheOffset) {
    ScopedTimeZone tz("Asia/Kolkata");
    const int64_t utc = plat::EpochFromSystemTime(plat::UtcSystemTimeNow());
    const int64_t local = plat::EpochFromSystemTime(plat::LocalSystemTimeNow());
    // The two clocks are read one after the other, so a second may pass between them; hence the
    // tolerance.
    EXPECT_NEAR(static_cast<double>(local - utc), 19800.0, 2.0);
}

}  // namespace
