// The end of a virtual recorder's recording: the stop instant is set at once
// (every block at or after it is refused), then the recording's last blocks
// are waited for as long as the capture and the encoder make progress, and
// the files are closed.
#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

#include "platform/fmt/c_format.h"
#include "recorder/engine/virtual/CVirtualRecorder.h"

void CVirtualRecorder::StopRecording() { StopRecordingAt(clock_->WallSeconds()); }

void CVirtualRecorder::StopRecordingAt(double stopInstant) {
    BeginStopAt(stopInstant);
    FinishStop();
}

void CVirtualRecorder::BeginStopAt(double stopInstant) {
    Log("StopRecording() triggered. Stopping recording.");
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (state_ != State::Recording) return;
        // What the files already hold belongs to the recording: the stop
        // never lies before it.
        if (filesOpened_ && writtenEnd_ > stopInstant) stopInstant = writtenEnd_;
        state_ = State::Stopping;
        stopTime_ = stopInstant;
        recordingEvent_.Reset();
    }
    stoppedEvent_.Set();
}

void CVirtualRecorder::FinishStop() {
    double stopInstant = 0.0;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (state_ != State::Stopping) return;
        stopInstant = stopTime_;
    }
    const bool drained = DrainTo(stopInstant);
    FinishVideoRecording(stopInstant);
    bool hadFiles = false;
    double endOfAudio = stopInstant;
    std::vector<AudioGap> ended;
    {
        // The files close under their own lock, so that the capture thread,
        // which only takes the state lock, goes on meanwhile.
        std::lock_guard<std::mutex> files(filesMutex_);
        CloseOutputFilesLocked();
        {
            std::lock_guard<std::mutex> voice(voiceMutex_);
            voiceBlocks_.clear();
        }
        std::lock_guard<std::mutex> lock(stateMutex_);
        hadFiles = filesOpened_;
        const double unwritten = filesOpened_ ? writtenEnd_ : recordingStart_;
        if (!drained && unwritten < stopInstant) {
            // The encoder stalled: what it did not hand over is not in the
            // files. A drop under way is part of that one gap.
            if (dropGap_ >= 0) {
                AudioGap& drop = gaps_[static_cast<size_t>(dropGap_)];
                drop.start = std::min(drop.start, unwritten);
                drop.cause = GapCause::EncoderStalled;
            } else {
                dropGap_ = BeginGapLocked(GapCause::EncoderStalled, unwritten, stopInstant, 0);
            }
        }
        // A gap still under way runs to the stop: the files end where it
        // began, and so does the recording in the day database.
        for (int* index : {&dropGap_, &lossGap_}) {
            if (*index < 0) continue;
            EndGapLocked(*index, stopInstant);
            const AudioGap& gap = gaps_[static_cast<size_t>(*index)];
            endOfAudio = std::min(endOfAudio, gap.start);
            ended.push_back(gap);
            *index = -1;
        }
        // An input still silent at the stop: its gap ends with the recording.
        for (AudioGap& gap : gaps_) {
            if (!gap.FilledWithSilence() || !gap.ongoing) continue;
            gap.ongoing = false;
            gap.end = std::max(gap.start, stopInstant);
        }
        gapResumes_.clear();
        state_ = State::Idle;
        filesOpened_ = false;
        status_.recordingStatus = false;
        status_.status = "Stopped";
        if (!gaps_.empty()) {
            double seconds = 0.0;
            for (const AudioGap& gap : gaps_) seconds += gap.Length();
            status_.status = plat::Format("Stopped; %.3f s of audio lost in %d stretch(es)", seconds,
                                          static_cast<int>(gaps_.size()));
        }
    }
    for (const AudioGap& gap : ended) LogGap(gap);
    // A recording that never received a block has no "Recording Started"
    // either; a lone "Recording Stopped" would describe nothing.
    if (hadFiles)
        AddAnnotation("Recording Stopped", endOfAudio);
    else
        Log(" * CVirtualRecorder::StopRecording(), no audio reached this recording; no file was written.");
}

bool CVirtualRecorder::DrainTo(double stopInstant) {
    if (!encoder_ || !encoderReady_) return true;
    uint64_t count = 0;
    {
        // The capture thread flushes the encoder right after the block that
        // holds the stop instant. A capture running behind real time is
        // waited for as long as its blocks keep coming: the audio up to the
        // instant exists and belongs to the recording.
        std::unique_lock<std::mutex> lock(stateMutex_);
        double seen = latestBlockEnd_.load();
        while (!flushed_.wait_for(lock, std::chrono::milliseconds(kCaptureWaitMs), [&] { return flushDone_; })) {
            const double now = latestBlockEnd_.load();
            if (now <= seen) break;
            seen = now;
        }
        count = flushCount_;
        if (!flushDone_ && pendingSource_) {
            // The stream has paused short of the stop instant: the audio
            // still in the rate converter belongs to this recording. Handing
            // it out runs ProcessAudio here, which flushes the encoder when
            // the last block reaches the stop instant.
            lock.unlock();
            pendingSource_->FlushPendingAudio();
            lock.lock();
            count = flushCount_;
        }
    }
    {
        // No audio is coming (capture stopped or stalled): flush here.
        std::lock_guard<std::mutex> push(pushMutex_);
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (!flushDone_) {
            flushCount_ = encoder_->Flush();
            flushDone_ = true;
            Log(plat::Format(" * CVirtualRecorder::StopRecording(), no block reached %.3f; the encoder was flushed here",
                             stopInstant));
        }
        count = flushCount_;
    }
    // However far behind the encoder is, it is waited for while it advances.
    uint64_t done = encoder_->GetElementsEncoded();
    while (!encoder_->WaitUntilEncoded(count, kEncoderWaitMs)) {
        const uint64_t now = encoder_->GetElementsEncoded();
        if (now == done) {
            LogError("ERROR: CVirtualRecorder::StopRecording(), the encoder did not finish the recording's last blocks in time");
            return false;
        }
        done = now;
    }
    return true;
}
