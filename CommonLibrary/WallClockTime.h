#pragma once
#include <cstdint>
#include <string>

#include "CommonLibrary/serialization/PackableObject.h"
#include "platform/time/system_time.h"

// One moment: whole UTC seconds since 1970 (32-bit, unsigned), microseconds,
// and the offset from UTC to the local time of the machine that took it, in
// seconds. Texts are formatted in the local time its own offset gives, so a
// time keeps showing the local time where it was taken. Every conversion from
// a double goes through SplitSeconds, so all times are whole microseconds.
class WallClockTime : public PackableObject {
public:
    // Now, with the machine's current offset.
    WallClockTime();
    // localSeconds split into seconds and microseconds; offset tzHours hours.
    WallClockTime(double localSeconds, int tzHours);
    WallClockTime(int32_t localSeconds, uint32_t microseconds, int tzHours);
    // A civil local time in the zone tzHours hours from UTC (day of week ignored).
    WallClockTime(int year, int month, int day, int hour, int minute, int second, int millisecond,
                  int tzHours);
    WallClockTime(const WallClockTime& other);
    WallClockTime& operator=(const WallClockTime& other);

    bool Serialize(ObjectPacker* packer) override;
    // True only when all three fields were read.
    bool Deserialize(ObjectPacker* packer) override;
    // A new object holding the current time.
    PackableObject* CreateNew() override;

    // UTC epoch seconds; the fraction is computed in single precision, as the
    // stored stamps were.
    double ToDouble() const;
    uint32_t GetEpochSeconds() const { return epochTimeSecondsInUtc; }
    uint32_t GetMicroseconds() const { return microseconds; }
    // Local whole seconds (UTC plus the offset), microseconds and the offset.
    void GetParts(int32_t* localSeconds, uint32_t* micros, int32_t* tzOffsetSeconds) const;
    void AddSeconds(double delta);
    void SetTzOffsetHours(int hours);
    void SetTzOffsetSeconds(int32_t seconds) { tzOffsetFromUtcToLocalSeconds = seconds; }
    int32_t GetTzOffsetSeconds() const { return tzOffsetFromUtcToLocalSeconds; }
    // Truncated toward zero: -12600 s gives -3.
    int GetTzOffsetHours() const { return tzOffsetFromUtcToLocalSeconds / 3600; }

    // Compare seconds (unsigned), then microseconds; offsets are not compared.
    bool IsLaterThan(const WallClockTime& other) const;
    bool IsEarlierThan(const WallClockTime& other) const;
    bool Equals(const WallClockTime& other) const;
    bool operator==(const WallClockTime& o) const { return Equals(o); }
    bool operator!=(const WallClockTime& o) const { return !Equals(o); }
    bool operator<(const WallClockTime& o) const { return IsEarlierThan(o); }
    bool operator>(const WallClockTime& o) const { return IsLaterThan(o); }
    bool operator<=(const WallClockTime& o) const { return !IsLaterThan(o); }
    bool operator>=(const WallClockTime& o) const { return !IsEarlierThan(o); }

    // Local calendar fields and texts, with the object's own offset or with an
    // explicit offset in seconds.
    void GetDate(int* day, int* month, int* year) const;
    void GetDate(int* day, int* month, int* year, int32_t offsetSeconds) const;
    void GetTimeOfDay(int* hour, int* minute, int* second) const;
    void GetTimeOfDay(int* hour, int* minute, int* second, int32_t offsetSeconds) const;
    void GetTimeOfDay(int* hour, int* minute, int* second, uint32_t* micros) const;
    void GetTimeOfDay(int* hour, int* minute, int* second, uint32_t* micros,
                      int32_t offsetSeconds) const;
    // "MM/DD/YYYY hh:mm:ss" (24-hour clock)
    std::string FormatDateTime() const;
    std::string FormatDateTime(int32_t offsetSeconds) const;
    // "MM/DD/YYYY"
    std::string FormatDate() const;
    std::string FormatDate(int32_t offsetSeconds) const;
    // "hh:mm:ss"
    std::string FormatTime() const;
    std::string FormatTime(int32_t offsetSeconds) const;
    // "YYYYMMDD", the day-folder and database-name form.
    std::string FormatDateCompact() const;
    std::string FormatDateCompact(int32_t offsetSeconds) const;
    // Calendar fields of the local time (offset in seconds).
    plat::SystemTime ToLocalSystemTime(int32_t offsetSeconds) const;

    // Local time minus UTC now, in whole seconds (daylight saving included).
    static int32_t ComputeTzOffsetSeconds();
    static void FileTimeToEpoch(const plat::FileTime& fileTime, uint32_t* seconds, uint32_t* micros);
    static void EpochToSystemTime(uint32_t seconds, uint32_t micros, plat::SystemTime* out);
    // Splits a double of seconds as "%f" rounds it: x.9999996 gives x + 1 and 0.
    // Negative values split with floor, so the microseconds stay in 0..999999.
    static void SplitSeconds(double value, int64_t* seconds, uint32_t* micros);

private:
    void SetFromDouble(double utcSeconds);

    uint32_t epochTimeSecondsInUtc = 0;
    uint32_t microseconds = 0;
    int32_t tzOffsetFromUtcToLocalSeconds = 0;
};
