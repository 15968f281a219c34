/*
 * Keeps recorded ranges, their bounds, a selection and the playing time. Adding a range brings the
 * bounds up to date and selects all of them; SetPlayTime clamps against the bounds, so ranges have
 * to be added first.
 */
#include "player/kit/TimeSliderModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "CommonLibrary/WallClockTime.h"

void TimeSliderModel::AddRange(double startEpoch, double endEpoch, bool sealed) {
    ranges_.emplace_back(startEpoch, endEpoch, sealed);
    ComputeBounds();
    selectionStart_ = rangeStart_;
    selectionEnd_ = rangeEnd_;
}

void TimeSliderModel::ClearRanges() { ranges_.clear(); }

void TimeSliderModel::ComputeBounds() {
    for (const TimeSegment& r : ranges_) {
        // A bound of 0.0 counts as not yet set, so the first range sets both.
        if (rangeStart_ == 0.0 || r.getStartEpochTime() < rangeStart_) rangeStart_ = r.getStartEpochTime();
        if (rangeEnd_ == 0.0 || r.getEndEpochTime() > rangeEnd_) rangeEnd_ = r.getEndEpochTime();
    }
}

bool TimeSliderModel::SetPlayTime(double t) {
    t = t < rangeStart_ ? rangeStart_ : std::min(t, rangeEnd_);
    // Compared after clamping: at 100.2, a call with 100.9 changes nothing, while 101.0 is taken.
    if (std::trunc(t) == std::trunc(playTime_)) return false;
    playTime_ = t;
    return true;
}

std::string TimeSliderModel::FormatTime(double t) const {
    const WallClockTime time(t, 0);
    int hour = 0, minute = 0, second = 0;
    time.GetTimeOfDay(&hour, &minute, &second, tzOffsetSeconds_);
    const char* suffix = hour < 12 ? "AM" : "PM";
    // Hour 0 shows as 12 AM, 12 stays 12 PM and 13 becomes 01 PM.
    if (hour == 0) {
        hour = 12;
    } else if (hour > 12) {
        hour -= 12;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.2d:%.2d:%.2d %s", hour, minute, second, suffix);
    return text;
}

int TimeSliderModel::SnapToTimeBlock(int t, bool towardsEarlier) const {
    if (ranges_.size() < 2) return 0;
    for (const TimeSegment& r : ranges_) {
        if (r.getStartEpochTime() <= t && t <= r.getEndEpochTime()) return 0;
    }
    int result = 0;
    for (size_t i = 1; i < ranges_.size(); ++i) {
        const double end = ranges_[i - 1].getEndEpochTime(), start = ranges_[i].getStartEpochTime();
        // With blocks 100 to 200 and 300 to 400, t = 250 gives 200 towards earlier, otherwise 300.
        if (end < t && t < start) result = static_cast<int>(towardsEarlier ? end : start);
    }
    return result;
}
