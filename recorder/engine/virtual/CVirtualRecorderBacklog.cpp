// The virtual recorder's answer to an encoder that cannot keep up: the
// backlog between the capture thread and the encoder is measured at every
// block, a growing one is reported, and past the limit blocks are dropped
// whole, leaving a reported gap in time instead of a queue that grows without
// end or a file whose audio is shifted.
#include <algorithm>
#include <mutex>

#include "platform/fmt/c_format.h"
#include "recorder/engine/InterruptedCopies.h"
#include "recorder/engine/virtual/CVirtualRecorder.h"

void CVirtualRecorder::SetBacklogLimit(double seconds) {
    // The encoder's queue must never have to overwrite an element itself.
    const double queueSeconds = VirtualRecorderEncoder::kQueueDepth * (encoderBlockBytes_ / 2.0) /
                                std::max(outputRate_, 1);
    backlogLimit_ = std::clamp(seconds, kSecondsPerBlock, queueSeconds * 0.9);
}

bool CVirtualRecorder::AdmitBlockLocked(double blockStart, double blockEnd) {
    const double backlog = encoder_->GetBacklogSeconds();
    backlog_.store(backlog);
    const double warning = std::min(kBacklogWarningSeconds, backlogLimit_ / 2.0);
    if (!fallingBehind_.load() && backlog > warning) {
        fallingBehind_.store(true);
        LogError(plat::Format("WARNING: CVirtualRecorder, the encoder is %.1f s behind the capture and falling "
                              "further behind",
                              backlog));
    } else if (fallingBehind_.load() && !dropping_ && backlog < warning / 2.0) {
        fallingBehind_.store(false);
        Log(plat::Format(" * CVirtualRecorder, the encoder has caught up (%.1f s behind)", backlog));
    }

    if (!dropping_ && backlog > backlogLimit_) {
        dropping_ = true;
        // The audio before the gap is encoded whole: the partly filled
        // element goes on now, padded with silence.
        encoder_->Flush();
        LogError(plat::Format("ERROR: CVirtualRecorder, the encoder is %.1f s behind; captured audio is dropped "
                              "from %.3f until it has caught up",
                              backlog, blockStart));
    } else if (dropping_ && backlog <= backlogLimit_ / 2.0) {
        dropping_ = false;
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (droppingRecorded_) {
            droppingRecorded_ = false;
            // The encoder thread starts new files at this block.
            gapResumes_.push_back(blockStart);
            LogDropped(dropped_.back(), "the encoder could not keep up");
        }
    }
    if (!dropping_) return true;

    std::lock_guard<std::mutex> lock(stateMutex_);
    if (TakesBlockLocked(blockStart)) {
        const double end = state_ == State::Stopping ? std::min(blockEnd, stopTime_) : blockEnd;
        if (droppingRecorded_) {
            dropped_.back().end = end;
        } else {
            droppingRecorded_ = AddDroppedLocked(blockStart, end);
        }
    }
    return false;
}

bool CVirtualRecorder::AddDroppedLocked(double start, double end) {
    if (!(end > start)) return false;
    dropped_.push_back(DroppedSpan{start, end});
    return true;
}

void CVirtualRecorder::LogDropped(const DroppedSpan& span, const char* why) {
    LogError(plat::Format("ERROR: CVirtualRecorder \"%s\", %.3f s of the recording are missing: from %.3f (%s) "
                          "to %.3f (%s); %s",
                          location_.c_str(), span.end - span.start, span.start,
                          interruptedcopies::LocalTimeText(span.start).c_str(), span.end,
                          interruptedcopies::LocalTimeText(span.end).c_str(), why));
}

std::vector<CVirtualRecorder::DroppedSpan> CVirtualRecorder::GetDroppedSpans() {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return dropped_;
}

double CVirtualRecorder::GetDroppedSeconds() {
    double total = 0.0;
    for (const DroppedSpan& span : GetDroppedSpans()) total += span.end - span.start;
    return total;
}
