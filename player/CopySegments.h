#pragma once
#include <cstdint>
#include <string>
#include <vector>

// One time segment of a copy: its full start and end, UTC epoch seconds, as
// they were when the segment was added (a segment across midnight keeps
// both of its dates).
struct CopySegment {
    double start = 0.0;
    double end = 0.0;
    bool operator==(const CopySegment&) const = default;
};

// Why a segment was not added; kAdded when it was.
enum class SegmentRefusal { kAdded, kEqualTimes, kStartAfterEnd, kOverlaps };

// The caption and text of a refusal's message box ("" for kAdded).
inline constexpr const char* kInvalidSegmentCaption = "Invalid Time Segment";
const char* SegmentRefusalText(SegmentRefusal refusal);

// The segments a copy will take, kept in time order (the copy runs in that
// order). Segments are closed intervals: one that starts where a listed one
// ends overlaps it.
class CopySegmentList {
public:
    SegmentRefusal Add(double start, double end);
    // Removes the segment at index (time order); false when there is none.
    bool Remove(size_t index);
    void Clear() { segments_.clear(); }
    bool Empty() const { return segments_.empty(); }
    const std::vector<CopySegment>& Segments() const { return segments_; }

    // The list's text of a segment in local time (offsetSeconds east of
    // UTC): "HH:MM:SS to HH:MM:SS".
    static std::string EntryText(const CopySegment& segment, int32_t offsetSeconds);

private:
    std::vector<CopySegment> segments_;
};

// What a destination folder for a copy is, checked before the copy starts.
enum class DestinationCheck {
    kUsable,         // missing (it will be made) or an empty folder
    kNotEmpty,       // an existing folder that holds something: ask first
    kEmpty,          // no folder given
    kSessionFolder,  // the session's root, inside it or holding it
    kNotFolder,      // something other than a folder has that name
    kNoParent,       // neither it nor the folder that would hold it exists
    kNotWritable,    // it (or the folder that would hold it) cannot be written
};
// Checks destination against the session's archive root on canonical paths;
// *message says what is wrong (or, for kNotEmpty, what to ask).
DestinationCheck CheckCopyDestination(const std::string& destination, const std::string& sessionRoot,
                                      std::string* message);
