/*
 * Keeps a moment as UTC seconds, microseconds and a local offset, and converts it to and from
 * doubles, calendar fields, file times and text. The constructors taking local time subtract the
 * offset once to get UTC; the readers add it back through ToLocalSystemTime or, in GetParts,
 * directly. Changing the offset therefore changes what is shown, not the moment. Doubles enter
 * through SplitSeconds, which yields microseconds below 1000000, and the comparisons depend on
 * that range.
 */
#include "CommonLibrary/WallClockTime.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "CommonLibrary/serialization/ObjectPacker.h"
#include "platform/fmt/c_format.h"
#include "platform/time/clock.h"

namespace {

// 369 years with 89 leap days are 134774 days, times 86400 seconds.
constexpr int64_t kSecondsFrom1601To1970 = 11644473600LL;

}  // namespace

WallClockTime::WallClockTime() : PackableObject("WallClockTime") {
    const plat::UtcTime now = plat::UtcNow();
    epochTimeSecondsInUtc = static_cast<uint32_t>(now.seconds);
    microseconds = static_cast<uint32_t>(now.microseconds);
    tzOffsetFromUtcToLocalSeconds = ComputeTzOffsetSeconds();
}

// Local 3600.5 with tzHours 1 is stored as 0 seconds and 500000 microseconds, with an offset of
// 3600. A result below zero wraps in the unsigned field.
WallClockTime::WallClockTime(double localSeconds, int tzHours) : PackableObject("WallClockTime") {
    tzOffsetFromUtcToLocalSeconds = tzHours * 3600;
    int64_t whole = 0;
    SplitSeconds(localSeconds, &whole, &microseconds);
    epochTimeSecondsInUtc = static_cast<uint32_t>(whole - tzOffsetFromUtcToLocalSeconds);
}

// micros is stored as given, with no carry into the seconds, so it must be in 0..999999.
WallClockTime::WallClockTime(int32_t localSeconds, uint32_t micros, int tzHours)
    : PackableObject("WallClockTime") {
    tzOffsetFromUtcToLocalSeconds = tzHours * 3600;
    // Widening to 64 bits before the subtraction avoids signed overflow for local times near the
    // ends of the 32-bit range.
    epochTimeSecondsInUtc =
        static_cast<uint32_t>(static_cast<int64_t>(localSeconds) - tzOffsetFromUtcToLocalSeconds);
    microseconds = micros;
}

WallClockTime::WallClockTime(int year, int month, int day, int hour, int minute, int second,
                             int millisecond, int tzHours)
    : PackableObject("WallClockTime") {
    plat::SystemTime st;
    st.wYear = static_cast<uint16_t>(year);
    st.wMonth = static_cast<uint16_t>(month);
    st.wDay = static_cast<uint16_t>(day);
    st.wHour = static_cast<uint16_t>(hour);
    st.wMinute = static_cast<uint16_t>(minute);
    st.wSecond = static_cast<uint16_t>(second);
    tzOffsetFromUtcToLocalSeconds = tzHours * 3600;
    // The fields are converted as if they were UTC, which gives local seconds; subtracting the
    // offset then gives the true UTC. For 02:00 on the first day of 1970 with tzHours 2, that is
    // 7200 - 7200 = 0.
    const int64_t local = plat::EpochFromSystemTime(st);
    epochTimeSecondsInUtc = static_cast<uint32_t>(local - tzOffsetFromUtcToLocalSeconds);
    // The milliseconds bypass st and go straight into the microseconds, so they must be in 0..999
    // to keep that field in range.
    microseconds = static_cast<uint32_t>(millisecond) * 1000u;
}

WallClockTime::WallClockTime(const WallClockTime& other)
    : PackableObject("WallClockTime"),
      epochTimeSecondsInUtc(other.epochTimeSecondsInUtc),
      microseconds(other.microseconds),
      tzOffsetFromUtcToLocalSeconds(other.tzOffsetFromUtcToLocalSeconds) {}

WallClockTime& WallClockTime::operator=(const WallClockTime& other) {
    epochTimeSecondsInUtc = other.epochTimeSecondsInUtc;
    microseconds = other.microseconds;
    tzOffsetFromUtcToLocalSeconds = other.tzOffsetFromUtcToLocalSeconds;
    return *this;
}

// The unsigned fields travel as signed 32-bit values with the same bits: 3000000000 seconds is
// packed as -1294967296, and Deserialize casts it back. The key names must match those in
// Deserialize.
bool WallClockTime::Serialize(ObjectPacker* packer) {
    packer->PutLong("epochTimeSecondsInUtc", static_cast<int32_t>(epochTimeSecondsInUtc));
    packer->PutLong("microseconds", static_cast<int32_t>(microseconds));
    packer->PutLong("tzOffsetFromUtcToLocalSeconds", tzOffsetFromUtcToLocalSeconds);
    return true;
}

// Stops at the first field that cannot be read. Fields read before it have already been replaced,
// and the later ones keep their old values.
bool WallClockTime::Deserialize(ObjectPacker* packer) {
    int32_t value = 0;
    if (!packer->GetLong("epochTimeSecondsInUtc", &value)) return false;
    epochTimeSecondsInUtc = static_cast<uint32_t>(value);
    if (!packer->GetLong("microseconds", &value)) return false;
    microseconds = static_cast<uint32_t>(value);
    if (!packer->GetLong("tzOffsetFromUtcToLocalSeconds", &value)) return false;
    tzOffsetFromUtcToLocalSeconds = value;
    return true;
}

PackableObject* WallClockTime::CreateNew() { return new WallClockTime(); }

// The single-precision fraction and the double sum are together off by less than half a
// microsecond for fractions below one second, so SplitSeconds rounds back to the stored
// microseconds.
double WallClockTime::ToDouble() const {
    const float fraction = static_cast<float>(microseconds) * 1e-6f;
    return static_cast<double>(epochTimeSecondsInUtc) + static_cast<double>(fraction);
}

// The offset is left alone. A negative value wraps: -0.5 splits into -1 and 500000, and the
// seconds are stored as 4294967295.
void WallClockTime::SetFromDouble(double utcSeconds) {
    int64_t whole = 0;
    SplitSeconds(utcSeconds, &whole, &microseconds);
    epochTimeSecondsInUtc = static_cast<uint32_t>(whole);
}

// Adding -0.5 to 10 s and 250000 microseconds gives 9.75, stored as 9 and 750000; the split
// handles the borrow.
void WallClockTime::AddSeconds(double delta) { SetFromDouble(ToDouble() + delta); }

void WallClockTime::SetTzOffsetHours(int hours) { tzOffsetFromUtcToLocalSeconds = hours * 3600; }

// Microseconds decide only when the seconds are equal, which orders times correctly as long as
// they stay below 1000000.
bool WallClockTime::IsLaterThan(const WallClockTime& other) const {
    if (epochTimeSecondsInUtc != other.epochTimeSecondsInUtc)
        return epochTimeSecondsInUtc > other.epochTimeSecondsInUtc;
    return microseconds > other.microseconds;
}

bool WallClockTime::IsEarlierThan(const WallClockTime& other) const {
    if (epochTimeSecondsInUtc != other.epochTimeSecondsInUtc)
        return epochTimeSecondsInUtc < other.epochTimeSecondsInUtc;
    return microseconds < other.microseconds;
}

bool WallClockTime::Equals(const WallClockTime& other) const {
    return epochTimeSecondsInUtc == other.epochTimeSecondsInUtc && microseconds == other.microseconds;
}

plat::SystemTime WallClockTime::ToLocalSystemTime(int32_t offsetSeconds) const {
    // The sum is taken in 64 bits so that it can go below zero: 1800 seconds with offset -3600
    // gives -1800 instead of wrapping to a far future time.
    const int64_t local = static_cast<int64_t>(epochTimeSecondsInUtc) + offsetSeconds;
    return plat::SystemTimeFromEpoch(local, static_cast<int>(microseconds / 1000));
}

void WallClockTime::GetDate(int* day, int* month, int* year) const {
    GetDate(day, month, year, tzOffsetFromUtcToLocalSeconds);
}

// The three pointers are written without a check, so none may be null; GetParts, by contrast,
// accepts null.
void WallClockTime::GetDate(int* day, int* month, int* year, int32_t offsetSeconds) const {
    const plat::SystemTime st = ToLocalSystemTime(offsetSeconds);
    *day = st.wDay;
    *month = st.wMonth;
    *year = st.wYear;
}

void WallClockTime::GetTimeOfDay(int* hour, int* minute, int* second) const {
    GetTimeOfDay(hour, minute, second, tzOffsetFromUtcToLocalSeconds);
}

void WallClockTime::GetTimeOfDay(int* hour, int* minute, int* second, int32_t offsetSeconds) const {
    const plat::SystemTime st = ToLocalSystemTime(offsetSeconds);
    *hour = st.wHour;
    *minute = st.wMinute;
    *second = st.wSecond;
}

void WallClockTime::GetTimeOfDay(int* hour, int* minute, int* second, uint32_t* micros) const {
    GetTimeOfDay(hour, minute, second, micros, tzOffsetFromUtcToLocalSeconds);
}

// The offset is whole seconds, so the microseconds are the same in any zone and are copied
// unchanged.
void WallClockTime::GetTimeOfDay(int* hour, int* minute, int* second, uint32_t* micros,
                                 int32_t offsetSeconds) const {
    GetTimeOfDay(hour, minute, second, offsetSeconds);
    *micros = microseconds;
}

std::string WallClockTime::FormatDateTime() const { return FormatDateTime(tzOffsetFromUtcToLocalSeconds); }

std::string WallClockTime::FormatDateTime(int32_t offsetSeconds) const {
    const plat::SystemTime st = ToLocalSystemTime(offsetSeconds);
    return plat::Format("%02d/%02d/%04d %02d:%02d:%02d", st.wMonth, st.wDay, st.wYear, st.wHour,
                        st.wMinute, st.wSecond);
}

std::string WallClockTime::FormatDate() const { return FormatDate(tzOffsetFromUtcToLocalSeconds); }

std::string WallClockTime::FormatDate(int32_t offsetSeconds) const {
    const plat::SystemTime st = ToLocalSystemTime(offsetSeconds);
    return plat::Format("%02d/%02d/%04d", st.wMonth, st.wDay, st.wYear);
}

std::string WallClockTime::FormatTime() const { return FormatTime(tzOffsetFromUtcToLocalSeconds); }

std::string WallClockTime::FormatTime(int32_t offsetSeconds) const {
    const plat::SystemTime st = ToLocalSystemTime(offsetSeconds);
    return plat::Format("%02d:%02d:%02d", st.wHour, st.wMinute, st.wSecond);
}

std::string WallClockTime::FormatDateCompact() const {
    return FormatDateCompact(tzOffsetFromUtcToLocalSeconds);
}

// Year first and zero-padded, so that sorting the texts as strings sorts them by day.
std::string WallClockTime::FormatDateCompact(int32_t offsetSeconds) const {
    const plat::SystemTime st = ToLocalSystemTime(offsetSeconds);
    return plat::Format("%.4d%.2d%.2d", st.wYear, st.wMonth, st.wDay);
}

// The offset is the one in force now, so it may differ from that of a stored time on the other
// side of a daylight saving change.
int32_t WallClockTime::ComputeTzOffsetSeconds() {
    return plat::LocalUtcOffsetSeconds(plat::UtcNow().seconds);
}

void WallClockTime::FileTimeToEpoch(const plat::FileTime& fileTime, uint32_t* seconds,
                                    uint32_t* micros) {
    // File times count 100-nanosecond ticks. The epoch is subtracted as an integer, because the
    // full count is too large for a double to hold exactly. A difference of 12345678 ticks is
    // 1.2345678 s, split into 1 and 234568.
    const double value =
        static_cast<double>(plat::FileTimeToInt64(fileTime) - plat::kFileTimeUnixEpoch) / 1e7;
    int64_t whole = 0;
    SplitSeconds(value, &whole, micros);
    *seconds = static_cast<uint32_t>(whole);
}

// Builds the tick count in integers, so no microsecond is lost, and gives UTC fields with no
// offset applied. For 1 s and 500000 microseconds the count is 116444736015000000.
void WallClockTime::EpochToSystemTime(uint32_t seconds, uint32_t micros, plat::SystemTime* out) {
    const int64_t fileTime =
        ((static_cast<int64_t>(seconds) + kSecondsFrom1601To1970) * 1000000 + micros) * 10;
    plat::FileTimeToSystemTime(plat::FileTimeFromInt64(fileTime), out);
}

void WallClockTime::SplitSeconds(double value, int64_t* seconds, uint32_t* micros) {
    *seconds = 0;
    *micros = 0;
    // NaN and infinities have no digits to parse, so they leave both results at zero.
    if (!std::isfinite(value)) return;
    // "%f" does the rounding to the microsecond, carrying into the seconds.
    const std::string text = plat::Format("%f", value);
    const bool negative = !text.empty() && text[0] == '-';
    const size_t point = text.find('.');
    // The sign is cut off and applied at the end, so a value such as -0.25, whose whole part is 0,
    // still counts as negative.
    const std::string wholeText = text.substr(negative ? 1 : 0, point - (negative ? 1 : 0));
    errno = 0;
    long long whole = std::strtoll(wholeText.c_str(), nullptr, 10);
    // Values beyond 64 bits are held at the maximum, which can be negated without overflow.
    if (errno == ERANGE) whole = std::numeric_limits<long long>::max();
    // "%f" prints six decimals, so the digits after the point are the microseconds.
    const uint32_t fraction =
        point == std::string::npos ? 0u : static_cast<uint32_t>(std::strtoul(text.c_str() + point + 1, nullptr, 10));
    // Negative values borrow a second: -1.25 has whole 1 and fraction 250000 and becomes -2 and
    // 750000. With a zero fraction nothing is borrowed, so -3.0 stays -3 and 0.
    if (!negative) {
        *seconds = whole;
        *micros = fraction;
    } else if (fraction == 0) {
        *seconds = -whole;
    } else {
        *seconds = -whole - 1;
        *micros = 1000000u - fraction;
    }
}

void WallClockTime::GetParts(int32_t* localSeconds, uint32_t* micros, int32_t* tzOffsetSeconds) const {
    // The 32-bit local reading wraps as the stored UTC field does.
    if (localSeconds != nullptr)
        *localSeconds = static_cast<int32_t>(epochTimeSecondsInUtc +
                                             static_cast<uint32_t>(tzOffsetFromUtcToLocalSeconds));
    if (micros != nullptr) *micros = microseconds;
    if (tzOffsetSeconds != nullptr) *tzOffsetSeconds = tzOffsetFromUtcToLocalSeconds;
}
