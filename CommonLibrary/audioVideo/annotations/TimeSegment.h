#pragma once
#include <cstdint>

#include "platform/time/system_time.h"

// A range of a session's time as epoch seconds and as UTC calendar fields,
// with its length in milliseconds (rounded half away from zero) and a flag
// (the time slider stores a block's sealed flag in it). A plain value.
class TimeSegment {
public:
    // The calendar fields hold the whole seconds of each epoch value.
    TimeSegment(double startEpoch, double endEpoch, bool kind);
    // The epoch values come from the calendar fields (milliseconds kept);
    // 0.0 for fields that do not convert.
    TimeSegment(const plat::SystemTime& start, const plat::SystemTime& end, bool kind);

    plat::SystemTime getStartSystemTime() const { return startSystemTime_; }
    plat::SystemTime getEndSystemTime() const { return endSystemTime_; }
    int32_t getDurationMilliseconds() const { return durationMilliseconds_; }
    double getStartEpochTime() const { return startEpoch_; }
    double getEndEpochTime() const { return endEpoch_; }
    bool getKind() const { return kind_; }

private:
    void SetDuration();

    bool kind_ = false;
    int32_t durationMilliseconds_ = 0;
    plat::SystemTime startSystemTime_;
    plat::SystemTime endSystemTime_;
    double startEpoch_ = 0.0;
    double endEpoch_ = 0.0;
};

// Epoch seconds of UTC calendar fields; 0.0 when they do not convert.
double systemTimeToEpochSeconds(const plat::SystemTime& time);
