/*
 * Holds the recorded ranges, the annotation seconds and the state of the current run for several
 * threads, all under one mutex. Writers build a new snapshot before they take the lock and then
 * swap only a pointer, so a reader keeps the snapshot it took for as long as it needs. After
 * BeginRun, reports are refused until PieceQueued notes a start and AcceptHeard is given that same
 * start.
 */
#include "player/PlaybackTimeline.h"

#include <algorithm>
#include <cmath>

PlaybackTimeline::PlaybackTimeline()
    : ranges_(std::make_shared<const TimeSliderModel>()),
      annotationSeconds_(std::make_shared<const std::vector<double>>()) {}

void PlaybackTimeline::SetBlocks(const std::list<TimeBlock>& blocks) {
    auto model = std::make_shared<TimeSliderModel>();
    for (const TimeBlock& b : blocks) model->AddRange(b.start, b.end, b.sealed);
    std::lock_guard<std::mutex> lock(mutex_);
    ranges_ = std::move(model);
}

std::shared_ptr<const TimeSliderModel> PlaybackTimeline::Ranges() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ranges_;
}

void PlaybackTimeline::SetAnnotationTimes(std::vector<double> times) {
    // Whole seconds, as the annotation list's time index counts them.
    for (double& t : times) t = std::floor(t);
    auto seconds = std::make_shared<const std::vector<double>>(std::move(times));
    std::lock_guard<std::mutex> lock(mutex_);
    annotationSeconds_ = std::move(seconds);
}

int PlaybackTimeline::LatestAnnotationAtOrBefore(double t) const {
    std::shared_ptr<const std::vector<double>> seconds;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        seconds = annotationSeconds_;
    }
    // With seconds {10, 10, 25}, t = 10.9 is floored to 10, the first greater entry is at 2 and
    // the result is 1; t = 9.5 gives 0 - 1 = -1.
    const auto after = std::upper_bound(seconds->begin(), seconds->end(), std::floor(t));
    return static_cast<int>(after - seconds->begin()) - 1;
}

void PlaybackTimeline::BeginRun() {
    std::lock_guard<std::mutex> lock(mutex_);
    run_ = Run::WaitingForQueue;
}

void PlaybackTimeline::PieceQueued(double startTime) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the first piece after BeginRun sets the awaited start; later ones must not move it.
    if (run_ != Run::WaitingForQueue) return;
    run_ = Run::WaitingForPiece;
    runStart_ = startTime;
}

bool PlaybackTimeline::AcceptHeard(double startTime) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (run_ == Run::Heard) return true;
    // The comparison is exact, so a report has to carry the very value that was queued.
    if (run_ == Run::WaitingForPiece && startTime == runStart_) {
        run_ = Run::Heard;
        return true;
    }
    return false;
}
