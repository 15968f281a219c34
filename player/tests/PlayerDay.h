#pragma once
#include <string>
#include <vector>

#include "CommonLibrary/audioVideo/annotations/ChxSession.h"

namespace playertest {

// A recorded day as the recorder leaves it under an archive root: the
// engine's channel files (channel c carries tones[c]) and the mix in
// <root>/Recordings, video when asked, one recording per start time, each
// `seconds` long, and the day database <root>/Databases/<location>~YYYYMMDD.xml.
struct DaySpec {
    std::string root;
    std::string location = "Court 4";
    std::vector<double> starts;
    double seconds = 2.0;
    std::vector<double> tones = {440.0, 700.0, 1000.0, 1500.0};
    bool withVideo = true;
};
// Writes it; fails the calling test on a write error (false then).
bool WriteDay(const DaySpec& day);

// The date (UTC) of an epoch time.
void DateOf(double epochSeconds, int* year, int* month, int* day);

// An annotation as the recorder stores it at utc for a clock offsetSeconds
// east of UTC (display date and times in that local time).
player::ChxAnnotation* MakeAnnotation(double utc, int offsetSeconds, const std::string& speaker,
                                      const std::string& event);
// Writes the day database of location and the date of `day` holding the
// annotations (taken); false on a write error.
bool WriteDatabase(const std::string& root, const std::string& location, int year, int month, int day,
                   const std::vector<player::ChxAnnotation*>& annotations);

}  // namespace playertest
