#pragma once
#include <cstdint>

namespace plat {

// Calendar fields of one instant, laid out as the recorder's stored formats
// describe them (wDayOfWeek: 0 = Sunday).
struct SystemTime {
    uint16_t wYear = 0;
    uint16_t wMonth = 0;
    uint16_t wDayOfWeek = 0;
    uint16_t wDay = 0;
    uint16_t wHour = 0;
    uint16_t wMinute = 0;
    uint16_t wSecond = 0;
    uint16_t wMilliseconds = 0;
};

// 100-nanosecond intervals since 1601-01-01 UTC, split in two 32-bit halves.
struct FileTime {
    uint32_t dwLowDateTime = 0;
    uint32_t dwHighDateTime = 0;
};

// FILETIME value of 1970-01-01T00:00:00Z.
constexpr int64_t kFileTimeUnixEpoch = 116444736000000000LL;

int64_t FileTimeToInt64(const FileTime& ft);
FileTime FileTimeFromInt64(int64_t value);
// The current UTC time as a FILETIME.
FileTime GetSystemTimeAsFileTime();
// Calendar fields of a FILETIME (UTC in, UTC out). False for a value past year 30827.
bool FileTimeToSystemTime(const FileTime& ft, SystemTime* out);
// FILETIME of calendar fields; false when a field is out of range.
bool SystemTimeToFileTime(const SystemTime& st, FileTime* out);

// Calendar fields of epoch seconds (UTC); wDayOfWeek is filled. Milliseconds
// outside 0..999 carry into the seconds. Years past 65535 do not fit wYear.
SystemTime SystemTimeFromEpoch(int64_t epochSeconds, int milliseconds = 0);
// Epoch seconds of calendar fields (wDayOfWeek and wMilliseconds are ignored).
// Fields are not checked: a month outside 1..12 carries into the year and a
// day past the month's end into the next month.
int64_t EpochFromSystemTime(const SystemTime& st);

// Local time minus UTC, in seconds, at the given instant (daylight saving
// included; never rounded to whole hours). Safe from any thread; a changed TZ
// or /etc/localtime takes effect at the next call; UTC when neither is there.
int32_t LocalUtcOffsetSeconds(int64_t epochSeconds);
// Calendar fields of now, in UTC and in local time.
SystemTime UtcSystemTimeNow();
SystemTime LocalSystemTimeNow();

}  // namespace plat
