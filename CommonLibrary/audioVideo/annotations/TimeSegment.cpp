/*
 * Keeps the two forms of a time range, epoch seconds and UTC calendar fields, in step. Both
 * constructors fill both forms before SetDuration runs, because the length comes from the epoch
 * values alone.
 */
#include "CommonLibrary/audioVideo/annotations/TimeSegment.h"

#include <cmath>

namespace {

constexpr double kFileTimeUnitsPerSecond = 1e7;
constexpr int64_t kSecondsFrom1601To1970 = 11644473600LL;

plat::SystemTime SystemTimeOfWholeSeconds(double epoch) {
    plat::SystemTime out;
    // The cast cuts toward zero, so 12.9 gives second 12 and the calendar fields carry no
    // milliseconds.
    const int64_t seconds = static_cast<int64_t>(epoch);
    plat::FileTimeToSystemTime(plat::FileTimeFromInt64((seconds + kSecondsFrom1601To1970) * 10000000LL),
                               &out);
    return out;
}

}  // namespace

double systemTimeToEpochSeconds(const plat::SystemTime& time) {
    plat::FileTime ft;
    if (!plat::SystemTimeToFileTime(time, &ft)) return 0.0;
    const int64_t value = plat::FileTimeToInt64(ft);
    // A file time of 0, the start of 1601, gives 0.0 too, not -11644473600.
    if (value == 0) return 0.0;
    return static_cast<double>(value - plat::kFileTimeUnixEpoch) / kFileTimeUnitsPerSecond;
}

TimeSegment::TimeSegment(double startEpoch, double endEpoch, bool kind)
    : kind_(kind),
      startSystemTime_(SystemTimeOfWholeSeconds(startEpoch)),
      endSystemTime_(SystemTimeOfWholeSeconds(endEpoch)),
      startEpoch_(startEpoch),
      endEpoch_(endEpoch) {
    SetDuration();
}

TimeSegment::TimeSegment(const plat::SystemTime& start, const plat::SystemTime& end, bool kind)
    : kind_(kind),
      startSystemTime_(start),
      endSystemTime_(end),
      startEpoch_(systemTimeToEpochSeconds(start)),
      endEpoch_(systemTimeToEpochSeconds(end)) {
    SetDuration();
}

void TimeSegment::SetDuration() {
    // Half a unit is added away from zero: 2.5 gives 3, and -2.5 gives -3 when the end precedes
    // the start.
    const double ms = (endEpoch_ - startEpoch_) * 1000.0;
    durationMilliseconds_ =
        static_cast<int32_t>(ms > 0 ? std::floor(ms + 0.5) : std::ceil(ms - 0.5));
}
