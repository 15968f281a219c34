/*
 * Writes the texts that show sealed ranges as local clock times and decides whether an archiver
 * location is acceptable. FormatSealedRange fills the dialogs' lists, while SealedSpanNote
 * compares a requested range with the blocks that were sealed. CheckArchiverLocation runs its
 * tests in turn, first the path's form, then the two folders on disk, then the sealing session's
 * rule, and stops at the first refusal, whose message the caller gets.
 */
#include "player/SealingRanges.h"

#include <algorithm>
#include <cmath>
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
    // The suffix is taken from the 24-hour value, before folding: 0 becomes 12 AM, 12 stays 12 PM
    // and 13 becomes 1 PM.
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

namespace {

// "9:25:19 AM", or "9:25:19.904 AM" with milliseconds.
std::string ClockText(double epoch, int32_t offsetSeconds, bool milliseconds) {
    const double local = epoch + offsetSeconds;
    const double day = std::floor(local / 86400.0) * 86400.0;
    // Rounding to whole milliseconds comes before the split, so a carry reaches every part.
    // 86399.9996 s into the day gives 86400000 ms and hour 24, which % 24 turns into 12:00:00 AM.
    const auto ms = static_cast<int64_t>(std::llround((local - day) * 1000.0));
    const int64_t seconds = ms / 1000;
    int hour = static_cast<int>(seconds / 3600) % 24;
    const char* suffix = hour < 12 ? "AM" : "PM";
    hour = hour % 12 == 0 ? 12 : hour % 12;
    char text[64];
    if (milliseconds) {
        std::snprintf(text, sizeof text, "%d:%.2d:%.2d.%.3d %s", hour, static_cast<int>(seconds / 60 % 60),
                      static_cast<int>(seconds % 60), static_cast<int>(ms % 1000), suffix);
    } else {
        std::snprintf(text, sizeof text, "%d:%.2d:%.2d %s", hour, static_cast<int>(seconds / 60 % 60),
                      static_cast<int>(seconds % 60), suffix);
    }
    return text;
}

}  // namespace

// Joins the sealed blocks that overlap or touch the asked range into one span, ignoring gaps
// between them. Asked for 100 to 200 with blocks 98.5 to 150 and 150 to 201, it gets 98.5 to 201
// and explains the overreach; a single block from 110 to 190 gives the other ending.
std::string SealedSpanNote(double askedStart, double askedEnd, const std::list<TimeBlock>& sealedBlocks,
                           int32_t offsetSeconds) {
    if (askedEnd < askedStart) std::swap(askedStart, askedEnd);
    double start = 0.0, end = 0.0;
    bool any = false;
    for (const TimeBlock& b : sealedBlocks) {
        if (!b.sealed || b.end < askedStart || b.start > askedEnd) continue;
        // The first block sets both ends, since comparing with the initial 0.0 would pull start
        // down to 0.
        start = any ? std::min(start, b.start) : b.start;
        end = any ? std::max(end, b.end) : b.end;
        any = true;
    }
    // Differences under half a millisecond at both ends count as none.
    if (!any || (std::fabs(start - askedStart) < 0.0005 && std::fabs(end - askedEnd) < 0.0005)) return "";
    return "The range asked for, " + ClockText(askedStart, offsetSeconds, false) + " to " +
           ClockText(askedEnd, offsetSeconds, false) + ", is sealed from " + ClockText(start, offsetSeconds, true) +
           " to " + ClockText(end, offsetSeconds, true) +
           (start < askedStart - 0.0005 || end > askedEnd + 0.0005
                ? ": a recording is cut only where one of its frames begins, so the seal reaches out to the frames "
                  "at the range's edges."
                : ": the recordings hold nothing of the range outside that.");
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
        // A plain file with one of the names is refused too.
        if (!child || !plat::fs::IsDirectory(*child)) return false;
    }
    return true;
}

bool ArchiverLocationIsFullPath(const std::string& location, std::string* message) {
    // Without the empty test, location[0] would be the terminating zero and an empty location
    // would be refused.
    if (location.empty() || location[0] == '/') return true;
    *message = "Error!  The Archiver Location \"" + location +
               "\" is not a full path. Type the archive's whole folder path, starting with \"/\", or choose the "
               "folder with Browse.";
    return false;
}

bool CheckArchiverLocation(const std::string& location, const std::string& sessionRecordings, std::string* message) {
    if (!ArchiverLocationIsFullPath(location, message)) return false;
    if (!IsArchiveLocation(location)) {
        *message = kNotAnArchiveText;
        return false;
    }
    // With no location or no session folder there is nothing left to compare.
    if (location.empty() || sessionRecordings.empty()) return true;
    // The sealing session's own rule, over a session object that reads
    // nothing until asked.
    KelVorakSession session(sessionRecordings, "", 0, 0, 0);
    const KelVorakSealingSession sealing(nullptr, nullptr, &session);
    return sealing.checkArchiveLocation(location, message);
}
