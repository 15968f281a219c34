/*
 * Turns epoch seconds plus an offset into 12-hour clock text. ShiftedFields splits the double and
 * shifts the whole seconds into calendar fields, TimeOfDayText renders them, and
 * FormatLogTimestamp puts the date in front.
 */
#include "CommonLibrary/TimeText.h"

#include "CommonLibrary/WallClockTime.h"
#include "platform/fmt/c_format.h"
#include "platform/time/system_time.h"

namespace {

plat::SystemTime ShiftedFields(double epochSeconds, int32_t offsetSeconds, uint32_t* micros) {
    int64_t seconds = 0;
    WallClockTime::SplitSeconds(epochSeconds, &seconds, micros);
    // The offset is in whole seconds, so the microseconds stay valid after the shift.
    return plat::SystemTimeFromEpoch(seconds + offsetSeconds);
}

std::string TimeOfDayText(const plat::SystemTime& st, uint32_t micros, bool withMilliseconds) {
    int hour = st.wHour;
    const char* half = hour < 12 ? "AM" : "PM";
    // Hour 0 shows as 12 AM, 12 stays 12 PM and 13 becomes 1 PM.
    if (hour == 0) {
        hour = 12;
    } else if (hour > 12) {
        hour -= 12;
    }
    if (withMilliseconds) {
        // The division truncates: 999999 microseconds print as .999, with no carry into the
        // seconds.
        return plat::Format("%.2d:%.2d:%.2d.%.3d %s", hour, st.wMinute, st.wSecond,
                            static_cast<int>(micros / 1000), half);
    }
    return plat::Format("%.2d:%.2d:%.2d %s", hour, st.wMinute, st.wSecond, half);
}

}  // namespace

std::string FormatTimeOfDay(double epochSeconds, int32_t offsetSeconds, bool withMilliseconds) {
    uint32_t micros = 0;
    const plat::SystemTime st = ShiftedFields(epochSeconds, offsetSeconds, &micros);
    return TimeOfDayText(st, micros, withMilliseconds);
}

std::string FormatLogTimestamp(double epochSeconds, int32_t offsetSeconds) {
    uint32_t micros = 0;
    const plat::SystemTime st = ShiftedFields(epochSeconds, offsetSeconds, &micros);
    return plat::Format("%.2d/%.2d/%.4d ", st.wMonth, st.wDay, st.wYear) +
           TimeOfDayText(st, micros, true);
}
