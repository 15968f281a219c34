// The virtual recorder's answer to an encoder that cannot keep up: the
// backlog between the capture thread and the encoder is measured at every
// block, a growing one is reported, and past the limit (or when the queue
// cannot have the memory to grow) blocks are dropped whole, leaving a
// reported gap in time instead of a queue that grows without end or a file
// whose audio is shifted.
#include <algorithm>
#include <mutex>

#include "platform/fmt/c_format.h"
#include "recorder/engine/virtual/CVirtualRecorder.h"

void CVirtualRecorder::SetBacklogLimit(double seconds) {
    // The encoder's queue must never have to overwrite an element itself.
    const double queueSeconds = VirtualRecorderEncoder::kQueueDepth * (encoderBlockBytes_ / 2.0) /
                                std::max(outputRate_, 1);
    backlogLimit_ = std::clamp(seconds, kSecondsPerBlock, queueSeconds * 0.9);
}

bool CVirtualRecorder::AdmitBlockLocked(double blockStart, double blockEnd) {
    // The encoder's queue takes memory as it grows: a block it has no memory
    // for is dropped like one past the limit (a gap, never a silent loss).
    const bool room = encoder_->ReserveFor(bytesPerBlock_);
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

    if (!dropping_ && (backlog > backlogLimit_ || !room)) {
        dropping_ = true;
        // The audio before the gap is encoded whole: the partly filled
        // element goes on now, padded with silence.
        encoder_->Flush();
        if (!room)
            LogError(plat::Format("ERROR: CVirtualRecorder, no memory for the encoder's queue (%.1f s behind); "
                                  "captured audio is dropped from %.3f until there is",
                                  backlog, blockStart));
        else
            LogError(plat::Format("ERROR: CVirtualRecorder, the encoder is %.1f s behind; captured audio is dropped "
                                  "from %.3f until it has caught up",
                                  backlog, blockStart));
    } else if (dropping_ && room && backlog <= backlogLimit_ / 2.0) {
        dropping_ = false;
        AudioGap ended;
        {
            std::lock_guard<std::mutex> lock(stateMutex_);
            if (dropGap_ < 0) return true;
            // Caught up only after the stop instant: the gap runs into the
            // stop, which ends it (and the recording where it began).
            if (state_ == State::Stopping && blockStart >= stopTime_) return true;
            // The gap ends with the last recorded block dropped: after a stop
            // instant nothing more was recorded.
            EndGapLocked(dropGap_, gaps_[static_cast<size_t>(dropGap_)].end);
            ended = gaps_[static_cast<size_t>(dropGap_)];
            dropGap_ = -1;
            // The encoder thread starts new files at this block.
            gapResumes_.push_back(GapResume{blockStart, ended.start});
        }
        LogGap(ended);
    }
    if (!dropping_) return true;

    AudioGap began;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (!TakesBlockLocked(blockStart)) return false;
        const double end = state_ == State::Stopping ? std::min(blockEnd, stopTime_) : blockEnd;
        if (dropGap_ >= 0) {
            gaps_[static_cast<size_t>(dropGap_)].end = end;
            return false;
        }
        dropGap_ = BeginGapLocked(GapCause::EncoderBehind, blockStart, end, 0);
        if (dropGap_ < 0) return false;
        began = gaps_.back();
    }
    LogGap(began);
    return false;
}
