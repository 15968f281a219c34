#include "player/SealingRanges.h"

#include <cstdio>

#include "CommonLibrary/WallClockTime.h"
#include "CommonLibrary/audioVideo/session/KelVorakSession.h"
#include "platform/fs/fs.h"
#include "sealing/KelVorakSealingSession.h"

namespace {

struct ClockTime {
    int hour = 0, minute = 0, second = 0;
    const char* suffix = "AM";
};

ClockTime TwelveHourClock(double epoch, int32_t offsetSeconds) {
    ClockTime t;
    WallClockTime(epoch, 0).GetTimeOfDay(&t.hour, &t.minute, &t.second, offsetSeconds);
    t.suffix = t.hour < 12 ? "AM" : "PM";
    if (t.hour == 0) {
        t.hour = 12;
    } else if (t.hour > 12) {
        t.hour -= 12;
    }
    return t;
}

}  // namespace

std::string FormatSealedRange(double start, double end, int32_t offsetSeconds, bool withRangeWord) {
    const ClockTime a = TwelveHourClock(start, offsetSeconds), b = TwelveHourClock(end, offsetSeconds);
    char text[200];
    std::snprintf(text, sizeof text,
                  withRangeWord ? "Range %d:%.2d:%.2d %s to %d:%.2d:%.2d %s" : "%d:%.2d:%.2d %s to %d:%.2d:%.2d %s",
                  a.hour, a.minute, a.second, a.suffix, b.hour, b.minute, b.second, b.suffix);
    return text;
}

std::vector<TimeBlock> SealedBlocksOf(const std::list<TimeBlock>& blocks) {
    std::vector<TimeBlock> sealed;
    for (const TimeBlock& b : blocks)
        if (b.sealed) sealed.push_back(b);
    return sealed;
}

bool IsArchiveLocation(const std::string& location) {
    if (location.empty()) return true;
    for (const char* name : {"Databases", "Recordings"}) {
        const auto child = plat::fs::FindChildIgnoringCase(location, name);
        if (!child || !plat::fs::IsDirectory(*child)) return false;
    }
    return true;
}

bool CheckArchiverLocation(const std::string& location, const std::string& sessionRecordings, std::string* message) {
    if (!IsArchiveLocation(location)) {
        *message = kNotAnArchiveText;
        return false;
    }
    if (location.empty() || sessionRecordings.empty()) return true;
    // The sealing session's own rule, over a session object that reads
    // nothing until asked.
    KelVorakSession session(sessionRecordings, "", 0, 0, 0);
    const KelVorakSealingSession sealing(nullptr, nullptr, &session);
    return sealing.checkArchiveLocation(location, message);
}
