#include "player/PlaybackTimeline.h"

#include <algorithm>
#include <cmath>

PlaybackTimeline::PlaybackTimeline()
    : ranges_(std::make_shared<const TimeSliderModel>()) {}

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

int PlaybackTimeline::LatestAtOrBefore(int count, const std::function<double(int)>& timeOf, double t) {
    // The first position whose whole second is past t's, less one.
    const double second = std::floor(t);
    int low = 0, high = count;
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (std::floor(timeOf(middle)) <= second) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low - 1;
}

void PlaybackTimeline::BeginRun() {
    std::lock_guard<std::mutex> lock(mutex_);
    run_ = Run::WaitingForQueue;
}

void PlaybackTimeline::PieceQueued(double startTime) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (run_ != Run::WaitingForQueue) return;
    run_ = Run::WaitingForPiece;
    runStart_ = startTime;
}

bool PlaybackTimeline::AcceptHeard(double startTime) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (run_ == Run::Heard) return true;
    if (run_ == Run::WaitingForPiece && startTime == runStart_) {
        run_ = Run::Heard;
        return true;
    }
    return false;
}
