/*
 * Decides which time segments a copy may hold and which folder it may go to. The segment list
 * refuses empty, reversed and overlapping ranges and inserts the rest by start time, so the stored
 * segments stay sorted and disjoint. The destination check runs from the cheapest refusal to the
 * file system tests and stops at the first that applies. It only reports and creates nothing, so
 * it can be run in the dialog and again in the copying worker.
 */
#include "player/CopySegments.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <vector>

#include "platform/fmt/c_format.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"

const char* SegmentRefusalText(SegmentRefusal refusal) {
    switch (refusal) {
    case SegmentRefusal::kEqualTimes:
        return "Start time cannot match end time!";
    case SegmentRefusal::kStartAfterEnd:
        return "Start time cannot be after end time!";
    case SegmentRefusal::kOverlaps:
        return "Invalid time segment selected. Time segments cannot overlap!";
    case SegmentRefusal::kAdded:
        break;
    }
    // Reached for kAdded; callers get an empty text and not a null pointer.
    return "";
}

SegmentRefusal CopySegmentList::Add(double start, double end) {
    if (start == end) return SegmentRefusal::kEqualTimes;
    if (start > end) return SegmentRefusal::kStartAfterEnd;
    for (const CopySegment& s : segments_) {
        // Both ends count as part of a segment. With 100 to 200 listed, 200 to 300 is refused (200
        // <= 200 and 100 <= 300), while 201 to 300 passes.
        if (start <= s.end && s.start <= end) return SegmentRefusal::kOverlaps;
    }
    const CopySegment added{start, end};
    // Ordering by start is enough: listed segments do not overlap, so their ends are in the same
    // order.
    segments_.insert(std::upper_bound(segments_.begin(), segments_.end(), added,
                                      [](const CopySegment& a, const CopySegment& b) { return a.start < b.start; }),
                     added);
    return SegmentRefusal::kAdded;
}

bool CopySegmentList::Remove(size_t index) {
    if (index >= segments_.size()) return false;
    segments_.erase(segments_.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

std::string CopySegmentList::EntryText(const CopySegment& segment, int32_t offsetSeconds) {
    const auto clock = [offsetSeconds](double utc) {
        // The offset is already added here, so gmtime_r is used to keep the computer's time zone
        // out. Dates are not shown: a segment across midnight reads "23:50:00 to 00:10:00".
        const time_t local = static_cast<time_t>(std::floor(utc)) + offsetSeconds;
        struct tm t {};
        gmtime_r(&local, &t);
        return plat::Format("%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
    };
    return clock(segment.start) + " to " + clock(segment.end);
}

namespace {
// Making an entry in a folder takes both write and search permission on it.
bool Writable(const std::string& folder) { return access(folder.c_str(), W_OK | X_OK) == 0; }
}  // namespace

// The session test comes before the existence test, so it also covers a destination that is yet to
// be made. It looks both ways, because a copy around the session's folder is refused like one
// inside it.
DestinationCheck CheckCopyDestination(const std::string& destination, const std::string& sessionRoot,
                                      std::string* message) {
    std::string text;
    DestinationCheck result = DestinationCheck::kUsable;
    if (destination.empty()) {
        text = "Please choose a folder for the copy.";
        result = DestinationCheck::kEmpty;
    } else if (!sessionRoot.empty() && (plat::fs::IsSameOrInside(destination, sessionRoot) ||
                                        plat::fs::IsSameOrInside(sessionRoot, destination))) {
        text = "The copy cannot be saved in \"" + destination + "\": it is, lies inside or holds the session's folder \"" +
               sessionRoot + "\". Please choose another folder.";
        result = DestinationCheck::kSessionFolder;
    } else if (plat::fs::Exists(destination)) {
        std::vector<plat::fs::DirEntry> entries;
        if (!plat::fs::IsDirectory(destination)) {
            text = "\"" + destination + "\" is not a folder. Please choose another name.";
            result = DestinationCheck::kNotFolder;
        } else if (!Writable(destination)) {
            text = "The folder \"" + destination + "\" cannot be written. Please choose another folder.";
            result = DestinationCheck::kNotWritable;
        } else if (!plat::fs::ListDirectory(destination, &entries) || !entries.empty()) {
            // A folder that cannot be listed also ends here: its content is unknown, so the user
            // is asked.
            text = "The folder \"" + destination +
                   "\" already holds files. A copy into it may write over an earlier copy. Copy into it anyway?";
            result = DestinationCheck::kNotEmpty;
        }
    } else {
        // Trailing separators are removed so that "/data/copy/" is taken as "copy" in "/data"; a
        // lone "/" is kept.
        std::string trimmed = destination;
        while (trimmed.size() > 1 && plat::path::IsSeparator(trimmed.back())) trimmed.pop_back();
        const std::string parent = plat::path::Parent(trimmed);
        // Only the last folder may be missing. For "/data/a/b" without "/data/a" the result is
        // kNoParent.
        if (parent.empty() || !plat::fs::IsDirectory(parent)) {
            text = "The folder \"" + (parent.empty() ? destination : parent) +
                   "\" does not exist. Please choose an existing folder to save the copy in.";
            result = DestinationCheck::kNoParent;
        } else if (!Writable(parent)) {
            text = "The folder \"" + parent + "\" cannot be written. Please choose another folder.";
            result = DestinationCheck::kNotWritable;
        }
    }
    // message may be null. For kUsable it is set to an empty text.
    if (message) *message = text;
    return result;
}
