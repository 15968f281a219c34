#pragma once
#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "CommonLibrary/audioVideo/TimeBlock.h"
#include "player/kit/TimeSliderModel.h"

// The open session's time line as the playback threads see it: the recorded
// ranges with their bounds, the time being heard, and the times of the
// annotations that follow play selects.
//
// The ranges are an immutable snapshot (a TimeSliderModel holding only
// ranges), replaced whole by the session opening and the live refresh and
// handed out as a shared pointer: the feeder limits a seek with it, the jog
// snaps a rewind with it, the GUI thread copies it into the drawn slider.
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

    // The annotations' UTC times in list order (sorted by time).
    void SetAnnotationTimes(std::vector<double> times);
    // The list position of the latest annotation whose whole second is at or
    // before t's (the last of several in one second); -1 when there is none.
    int LatestAnnotationAtOrBefore(double t) const;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const TimeSliderModel> ranges_;
    std::shared_ptr<const std::vector<double>> annotationSeconds_;
    std::atomic<double> playTime_{0.0};
    enum class Run { Heard, WaitingForQueue, WaitingForPiece };
    Run run_ = Run::Heard;
    double runStart_ = 0.0;
};
