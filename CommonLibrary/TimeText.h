#pragma once
#include <cstdint>
#include <string>

// Texts of a moment shifted by offsetSeconds (local minus UTC), on a 12-hour
// clock: "hh:mm:ss.mmm AM" (or without milliseconds), and the log files'
// "MM/DD/YYYY hh:mm:ss.mmm PM". Seconds split as "%f" rounds them.
std::string FormatTimeOfDay(double epochSeconds, int32_t offsetSeconds, bool withMilliseconds);
std::string FormatLogTimestamp(double epochSeconds, int32_t offsetSeconds);
