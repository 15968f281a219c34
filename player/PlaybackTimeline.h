#pragma once
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "CommonLibrary/audioVideo/TimeBlock.h"
#include "player/kit/TimeSliderModel.h"

// The open session's time line as the playback threads see it: the recorded
// ranges with their bounds and the time being heard.
//
// The ranges are an immutable snapshot (a TimeSliderModel holding only
// ranges), replaced whole by the session opening and the live refresh and
// handed out as a shared pointer: the feeder limits a seek with it, the jog
// snaps a rewind with it, the GUI thread copies it into the drawn slider.
// Also the time being heard and whether a reported piece was heard at all.
// Nobody walks ranges that are being rebuilt. Any thread may call any member.
class PlaybackTimeline {
public:
    PlaybackTimeline();

    // Publishes blocks (time order) as the new ranges.
    void SetBlocks(const std::list<TimeBlock>& blocks);
    std::shared_ptr<const TimeSliderModel> Ranges() const;

    // The start of the piece heard last (or the time a seek went to).
    void SetPlayTime(double epochSeconds) { playTime_.store(epochSeconds); }
    double PlayTime() const { return playTime_.load(); }

    // After a seek or an opening the player still reports the pieces it
    // dropped; they were never heard. BeginRun: reports are not heard until
    // the first piece queued after it (PieceQueued) is reported.
    void BeginRun();
    void PieceQueued(double startTime);
    // Whether a reported piece counts as heard (see BeginRun).
    bool AcceptHeard(double startTime);

    // Follow play: the list position of the latest of count annotations in
    // time order (timeOf(i) the UTC time of position i) whose whole second is
    // at or before t's, the last of several in one second; -1 when there is
    // none. A binary search.
    static int LatestAtOrBefore(int count, const std::function<double(int)>& timeOf, double t);

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const TimeSliderModel> ranges_;
    std::atomic<double> playTime_{0.0};
    enum class Run { Heard, WaitingForQueue, WaitingForPiece };
    Run run_ = Run::Heard;
    double runStart_ = 0.0;
};
