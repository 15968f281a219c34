#include "platform/time/system_time.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <mutex>
#include <string>

#include "platform/time/civil_days.h"
#include "platform/time/clock.h"

namespace plat {
namespace {

using detail::CivilFromDays;
using detail::DaysFromCivil;

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kTicksPerSecond = 10000000;  // FILETIME ticks are 100 ns
constexpr int64_t kTicksPerMillisecond = 10000;
// Days from 1601-01-01 to 1970-01-01.
constexpr int64_t kDays1601To1970 = -DaysFromCivil(1601, 1, 1);
constexpr uint16_t kFirstYear = 1601;
constexpr uint16_t kLastYear = 30827;

static_assert(kDays1601To1970 * kSecondsPerDay * kTicksPerSecond == kFileTimeUnixEpoch);
static_assert(detail::WeekdayFromDays(0) == 4);

// What the C library's local zone comes from: TZ, else /etc/localtime (UTC
// when neither is there), and what its last tzset made of it. Without TZ and
// /etc/localtime, glibc's tzset rebuilds its zone state on every call, under a
// lock of its own that ThreadSanitizer cannot see, so concurrent callers show
// as races. tzset therefore runs, under one lock, only when the source changed
// or someone else's tzset changed the zone in between; otherwise callers only
// read the zone state.
struct ZoneSource {
    bool tzSet = false;
    std::string tz;
    bool fileThere = false;
    dev_t device = 0;
    ino_t inode = 0;
    int64_t modifiedSeconds = 0;
    long modifiedNanoseconds = 0;
    // The C library's zone after the last tzset.
    std::string standardName;
    std::string daylightName;
    long secondsWestOfUtc = 0;
    int hasDaylightSaving = 0;

    bool operator==(const ZoneSource&) const = default;
};

std::mutex zoneMutex;
ZoneSource lastZoneSource;
bool zoneSourceRead = false;

ZoneSource CurrentZoneSource() {
    ZoneSource source;
    if (const char* tz = getenv("TZ")) {
        source.tzSet = true;
        source.tz = tz;
    }
    struct stat st {};
    if (stat("/etc/localtime", &st) == 0) {
        source.fileThere = true;
        source.device = st.st_dev;
        source.inode = st.st_ino;
        source.modifiedSeconds = st.st_mtim.tv_sec;
        source.modifiedNanoseconds = st.st_mtim.tv_nsec;
    }
    source.standardName = tzname[0] ? tzname[0] : "";
    source.daylightName = tzname[1] ? tzname[1] : "";
    source.secondsWestOfUtc = timezone;
    source.hasDaylightSaving = daylight;
    return source;
}

int64_t FloorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Calendar fields of a day number and the seconds into that day.
SystemTime FieldsOf(int64_t days, int64_t secondOfDay, int milliseconds) {
    const detail::CivilDate date = CivilFromDays(days);
    SystemTime st;
    st.wYear = static_cast<uint16_t>(date.year);
    st.wMonth = static_cast<uint16_t>(date.month);
    st.wDay = static_cast<uint16_t>(date.day);
    st.wDayOfWeek = static_cast<uint16_t>(detail::WeekdayFromDays(days));
    st.wHour = static_cast<uint16_t>(secondOfDay / 3600);
    st.wMinute = static_cast<uint16_t>(secondOfDay / 60 % 60);
    st.wSecond = static_cast<uint16_t>(secondOfDay % 60);
    st.wMilliseconds = static_cast<uint16_t>(milliseconds);
    return st;
}

}  // namespace

int64_t FileTimeToInt64(const FileTime& ft) {
    return static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

FileTime FileTimeFromInt64(int64_t value) {
    const auto bits = static_cast<uint64_t>(value);
    FileTime ft;
    ft.dwLowDateTime = static_cast<uint32_t>(bits);
    ft.dwHighDateTime = static_cast<uint32_t>(bits >> 32);
    return ft;
}

FileTime GetSystemTimeAsFileTime() {
    const UtcTime now = UtcNow();
    return FileTimeFromInt64(kFileTimeUnixEpoch + now.seconds * kTicksPerSecond + now.microseconds * 10);
}

bool FileTimeToSystemTime(const FileTime& ft, SystemTime* out) {
    const int64_t ticks = FileTimeToInt64(ft);
    if (ticks < 0)
        return false;
    const int64_t seconds = ticks / kTicksPerSecond;
    const auto milliseconds = static_cast<int>(ticks % kTicksPerSecond / kTicksPerMillisecond);
    const int64_t days = seconds / kSecondsPerDay - kDays1601To1970;
    if (CivilFromDays(days).year > kLastYear)
        return false;
    *out = FieldsOf(days, seconds % kSecondsPerDay, milliseconds);
    return true;
}

bool SystemTimeToFileTime(const SystemTime& st, FileTime* out) {
    if (st.wYear < kFirstYear || st.wYear > kLastYear || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 ||
        st.wDay > detail::DaysInMonth(st.wYear, st.wMonth) || st.wHour > 23 || st.wMinute > 59 ||
        st.wSecond > 59 || st.wMilliseconds > 999)
        return false;
    const int64_t days = DaysFromCivil(st.wYear, st.wMonth, st.wDay) + kDays1601To1970;
    const int64_t seconds = days * kSecondsPerDay + st.wHour * 3600 + st.wMinute * 60 + st.wSecond;
    *out = FileTimeFromInt64(seconds * kTicksPerSecond + st.wMilliseconds * kTicksPerMillisecond);
    return true;
}

SystemTime SystemTimeFromEpoch(int64_t epochSeconds, int milliseconds) {
    epochSeconds += FloorDiv(milliseconds, 1000);
    milliseconds -= static_cast<int>(FloorDiv(milliseconds, 1000) * 1000);
    const int64_t days = FloorDiv(epochSeconds, kSecondsPerDay);
    return FieldsOf(days, epochSeconds - days * kSecondsPerDay, milliseconds);
}

int64_t EpochFromSystemTime(const SystemTime& st) {
    // A month outside 1..12 carries into the year, as mktime does.
    const int64_t monthIndex = static_cast<int64_t>(st.wMonth) - 1;
    const int64_t year = st.wYear + FloorDiv(monthIndex, 12);
    const auto month = static_cast<unsigned>(monthIndex - FloorDiv(monthIndex, 12) * 12 + 1);
    // Day 0 is the last day of the month before, as with mktime.
    const int64_t days = DaysFromCivil(year, month, 1) + st.wDay - 1;
    return days * kSecondsPerDay + st.wHour * 3600 + st.wMinute * 60 + st.wSecond;
}

int32_t LocalUtcOffsetSeconds(int64_t epochSeconds) {
    const std::lock_guard<std::mutex> lock(zoneMutex);
    // localtime_r does not look at TZ again by itself; tzset makes a changed
    // TZ or zone file take effect, as localtime would.
    if (!zoneSourceRead || !(CurrentZoneSource() == lastZoneSource)) {
        tzset();
        lastZoneSource = CurrentZoneSource();
        zoneSourceRead = true;
    }
    const time_t t = static_cast<time_t>(epochSeconds);
    tm local{};
    if (!localtime_r(&t, &local))
        return 0;
    return static_cast<int32_t>(local.tm_gmtoff);
}

SystemTime UtcSystemTimeNow() {
    const UtcTime now = UtcNow();
    return SystemTimeFromEpoch(now.seconds, now.microseconds / 1000);
}

SystemTime LocalSystemTimeNow() {
    const UtcTime now = UtcNow();
    return SystemTimeFromEpoch(now.seconds + LocalUtcOffsetSeconds(now.seconds), now.microseconds / 1000);
}

}  // namespace plat
