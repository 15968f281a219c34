#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "CommonLibrary/audioVideo/annotations/TimeSegment.h"

// What the time slider knows of the recorded day, apart from drawing and
// typed entry: the recorded ranges (each with its sealed flag) in the order
// added, which is time order; their bounds; the playing time; the selection;
// and the offset of the session's local time from UTC, kept in seconds.
// Times are UTC epoch seconds. Owned by the GUI thread; the playback threads
// read the play time and bounds through the owner.
class TimeSliderModel {
public:
    // Appends a range, recomputes the bounds and selects the whole of them.
    void AddRange(double startEpoch, double endEpoch, bool sealed);
    // Drops the ranges; the bounds keep their values until the next AddRange.
    void ClearRanges();
    const std::vector<TimeSegment>& Ranges() const { return ranges_; }
    double RangeStart() const { return rangeStart_; }
    double RangeEnd() const { return rangeEnd_; }

    // Clamps t into the bounds; false (nothing changes) when its whole
    // second is that of the present playing time.
    bool SetPlayTime(double t);
    double PlayTime() const { return playTime_; }

    void SetSelectionStart(double t) { selectionStart_ = t; }
    void SetSelectionEnd(double t) { selectionEnd_ = t; }
    double GetSelectionStart() const { return selectionStart_; }
    double GetSelectionEnd() const { return selectionEnd_; }

    // The offset of the displayed times, in seconds (zones off whole hours
    // stay exact).
    void SetTzOffsetSeconds(int32_t seconds) { tzOffsetSeconds_ = seconds; }
    int32_t TzOffsetSeconds() const { return tzOffsetSeconds_; }
    // "hh:mm:ss AM" on the 12-hour clock in the offset's local time.
    std::string FormatTime(double t) const;

    // The edge of the nearest recorded block when t lies in a gap between
    // two blocks: the earlier block's end (towardsEarlier) or the later
    // block's start, in whole seconds. 0 (no snap) inside a block, before the
    // first, after the last, or with fewer than two blocks.
    int SnapToTimeBlock(int t, bool towardsEarlier) const;

private:
    void ComputeBounds();

    std::vector<TimeSegment> ranges_;
    double rangeStart_ = 0.0, rangeEnd_ = 0.0;
    double playTime_ = 0.0;
    double selectionStart_ = 0.0, selectionEnd_ = 0.0;
    int32_t tzOffsetSeconds_ = 0;
};
