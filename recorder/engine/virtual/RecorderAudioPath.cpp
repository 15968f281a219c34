/*
 * Two ways lead into the same hand-out loop: the device callback pushes a captured block into the
 * rate converter, and a stopping recorder flushes the converter's tail. Both hold mutex_ from
 * filling the converter until the recorders have their blocks, so blocks leave one at a time and
 * in order. Levels, lag and the block count are atomics, which other threads read without that
 * lock. The recorder list is not locked everywhere, so it must be complete before capturing
 * starts.
 */
#include "recorder/engine/virtual/RecorderAudioPath.h"

#include "CommonLibrary/CCoreRecorderConfig.h"
#include "platform/fmt/c_format.h"
#include "platform/sync/thread.h"
#include "recorder/engine/AudioPowerLevels.h"
#include "recorder/engine/virtual/CVirtualRecorder.h"
#include "recorder/engine/WaveFormat.h"

bool RecorderAudioPath::Initialize(int32_t inputRate, int32_t channelCount, int32_t outputRate,
                                   CCoreRecorderConfig* config, IAmLoggable* logger) {
    config_ = config;
    logger_ = logger;
    channels_ = channelCount;
    outputRate_ = outputRate;
    if (channelCount <= 0 || inputRate <= 0 || outputRate <= 0) return false;
    const WaveFormatEx input = MakePcmFormat(static_cast<uint32_t>(inputRate), 1, 16);
    const WaveFormatEx output = MakePcmFormat(static_cast<uint32_t>(outputRate), 1, 16);
    // Both formats are mono, with the channel count passed separately. The converter reports the
    // block size per channel: at 16000 Hz, 0.1 s of 16-bit samples is 1600 samples or 3200 bytes.
    if (!resampler_.Initialize(input, output, channelCount, kBlockSeconds, &outputBytes_)) {
        if (logger_) logger_->LogError("ERROR: RecorderAudioPath, the rate converter could not be set up");
        return false;
    }
    sources_.assign(static_cast<size_t>(channelCount), nullptr);
    // Atomics can be neither copied nor moved, so the vector is built at its full size and swapped
    // in whole; resizing it would not compile.
    levels_ = std::vector<std::atomic<double>>(static_cast<size_t>(channelCount));
    return block_.Allocate(channelCount, outputBytes_, 16, outputRate);
}

bool RecorderAudioPath::OnCapturedAudio(CQAudioElement* element, void* user) {
    if (!user) return true;
    static_cast<RecorderAudioPath*>(user)->ProcessAudioInQueue(element);
    return true;
}

void RecorderAudioPath::OnCaptureGap(const CaptureGap& gap, void* user) {
    if (!user) return;
    // The recorders were added before capturing started; the list stays.
    for (CVirtualRecorder* recorder : static_cast<RecorderAudioPath*>(user)->recorders_) recorder->NoteCaptureGap(gap);
}

double RecorderAudioPath::GetInputLevel(int32_t c) const {
    // Before Initialize the vector is empty, so every index gives 0.
    if (c < 0 || c >= static_cast<int32_t>(levels_.size())) return 0.0;
    return levels_[static_cast<size_t>(c)].load();
}

void RecorderAudioPath::ProcessAudioInQueue(CQAudioElement* element) {
    if (!element) return;
    ProcessLocked(element);
    // Runs after mutex_ is released, so the tap does not hold up a recorder's flush. It also sees
    // blocks that ProcessLocked dropped.
    if (tap_) tap_(element, tapUser_);
}

void RecorderAudioPath::ProcessLocked(CQAudioElement* element) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The device clears and refills its element as soon as we return.
    element_.CopyFrom(element);
    // The priority can only be raised from the capture thread itself, and the first block is the
    // first time this code runs on it.
    if (firstBlock_) {
        firstBlock_ = false;
        const int before = plat::GetCurrentThreadPriority();
        const int after = plat::SetCurrentThreadPriority(plat::ThreadPriority::Highest);
        if (logger_)
            logger_->Log(plat::Format(" * ProcessAudioInQueue, ThreadPriority adjusted from %d TO %d", before, after));
    }
    if (config_) config_->DriverStatus.store(1);
    // sources_ has exactly channels_ entries, so a block with another channel count is dropped
    // whole. The driver status is already set by then.
    if (element_.GetChannelCount() != channels_ || element_.GetFilledBytes() <= 0) return;
    for (int32_t c = 0; c < channels_; ++c) sources_[static_cast<size_t>(c)] = element_.GetChannelBuffer(c);
    bool ready = false;
    int32_t spaceLeft = 0;
    // Neither returned value is read: the loop that follows takes blocks until none is left,
    // whether this push completed none or several.
    resampler_.Push(sources_.data(), channels_, element_.GetFilledBytes(), element_.GetStartTime(), &ready,
                    &spaceLeft);
    HandOutBlocksLocked();
}

void RecorderAudioPath::AddRecorder(CVirtualRecorder* recorder) {
    if (!recorder) return;
    recorders_.push_back(recorder);
    recorder->SetPendingAudioSource(this);
}

void RecorderAudioPath::FlushPendingAudio() {
    // The recorders are called with mutex_ held, so a caller that held a lock ProcessAudio needs
    // could deadlock with the capture thread.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!resampler_.IsOpen()) return;
    if (!resampler_.FlushTail()) {
        if (logger_) logger_->LogError("ERROR: RecorderAudioPath, the rate converter's tail could not be taken");
        return;
    }
    HandOutBlocksLocked();
    if (!resampler_.Restart() && logger_)
        logger_->LogError("ERROR: RecorderAudioPath, the rate converter could not start again");
}

void RecorderAudioPath::HandOutBlocksLocked() {
    while (resampler_.GetOutput(block_)) {
        for (int32_t c = 0; c < channels_; ++c) {
            SimpleBuffer* buffer = block_.GetBufferForChannel(c);
            float level = 0.0f;
            // Bytes are halved into 16-bit samples; at 16000 Hz the level window spans 160 of a
            // block's 1600 samples.
            ComputeAudioPowerLevels(buffer->GetData(), buffer->GetBufferSizeInBytes() / 2, outputRate_,
                                    kLevelWindowSeconds, &level);
            buffer->SetPowerLevels(level);
            levels_[static_cast<size_t>(c)].store(level);
        }
        if (const SimpleBuffer* first = block_.GetBufferAt(0))
            MeasureLagLocked(first->GetStartTime() + kBlockSeconds);
        // Every recorder receives the captured audio.
        for (CVirtualRecorder* recorder : recorders_) recorder->ProcessAudio(block_);
        blocksOut_.fetch_add(1);
    }
}

void RecorderAudioPath::MeasureLagLocked(double blockEnd) {
    const double lag = clock_->WallSeconds() - blockEnd;
    captureLag_.store(lag);
    // Measured against the first block: a source that starts late or early
    // (a file, a device that buffers) is not behind; one whose lag grows is.
    if (!lagMeasured_) {
        lagMeasured_ = true;
        firstLag_ = lag;
        return;
    }
    // With a first lag of 0.3 s, a lag of 2.4 s has grown by 2.1 s and warns. The warning ends
    // only below 0.5 s of growth, here a lag under 0.8 s, so a lag hovering around the limit does
    // not fill the log.
    const double growth = lag - firstLag_;
    if (!captureBehind_.load() && growth > kCaptureLagWarningSeconds) {
        captureBehind_.store(true);
        if (logger_)
            logger_->LogError(plat::Format("WARNING: RecorderAudioPath, the capture is %.1f s behind real time and "
                                           "falling further behind",
                                           growth));
    } else if (captureBehind_.load() && growth < kCaptureLagWarningSeconds / 4.0) {
        captureBehind_.store(false);
        if (logger_) logger_->Log(plat::Format(" * RecorderAudioPath, the capture has caught up (%.1f s)", growth));
    }
}
