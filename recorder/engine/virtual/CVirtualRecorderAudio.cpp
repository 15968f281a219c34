// The audio path of a virtual recorder on the capture thread: mixing the
// inputs into the virtual channels, levels, voice activity and the hand-over
// to the encoder.
#include <mutex>

#include "CommonLibrary/ChxVirtualChannel.h"
#include "recorder/engine/virtual/CVirtualRecorder.h"

bool CVirtualRecorder::ProcessAudio(ChannelBufferCollection& input) {
    if (firstAudio_) Log(" * ProcessAudio, First audio segment received.");
    const int32_t inputCount = input.GetCount();
    if (channels_.empty()) return false;

    // A channel's buffer is cleared only when no input fills it: the first
    // input copied into it replaces samples, time and level alike.
    if (firstAudio_) Log(" * ProcessAudio, Zero'ed out buffers");

    for (size_t p = 0; p < channels_.size(); ++p) {
        VirtualRecorder_AudioChannel& channel = *channels_[p];
        SimpleBuffer& target = channel.GetBuffer();
        const ChxVirtualChannel* record = channel.GetChannelRecord();
        bool first = true;
        for (int32_t i = 0; i < inputCount; ++i) {
            if (!channel.IsMixChannel() && !(record && record->HasMappped(i))) continue;
            const SimpleBuffer* source = input.GetBufferForChannel(i);
            if (!source || source->GetBufferSizeInBytes() != target.GetBufferSizeInBytes()) continue;
            if (first) {
                // Copying takes the source's channel number; the channel keeps its own.
                const int32_t index = target.GetChannelIndex();
                target.CopyFrom(*source);
                target.SetChannelIndex(index);
                first = false;
            } else {
                target.MixInto(*source, 1.0);
            }
        }
        if (first) target.Clear();
        levels_[p].store(target.GetPowerLevels());
    }
    if (firstAudio_) Log(" * ProcessAudio, Virtual channels processed");

    for (size_t p = 0; p < channels_.size(); ++p)
        handOver_[p] = reinterpret_cast<const uint8_t*>(channels_[p]->GetBuffer().GetData());
    // The block's time is the captured block's, whatever the channels map: a
    // first channel that maps no input must not date the block at 0.
    const SimpleBuffer* first = input.GetBufferAt(0);
    const double blockStart = first ? first->GetStartTime() : 0.0;
    const double blockEnd = blockStart + (outputRate_ > 0 ? bytesPerBlock_ / 2.0 / outputRate_ : 0.0);
    latestBlockEnd_.store(blockEnd);

    // A block the encoder has no room for is dropped whole: not queued, and
    // not judged for voice activity either.
    bool admitted = false;
    if (encoder_ && encoderReady_) {
        std::lock_guard<std::mutex> push(pushMutex_);
        admitted = AdmitBlockLocked(blockStart, blockEnd);
    }
    bool flushNow = false;
    bool voiceActivity = false;
    {
        // Only decisions under the state lock: the files are the encoder
        // thread's, and the capture thread never waits for a disk.
        std::lock_guard<std::mutex> lock(stateMutex_);
        // The first copy opens with the channel files (on the first encoded
        // block); voice activity switches copies from then on.
        voiceActivity = admitted && filesOpened_ && TakesBlockLocked(blockStart);
        flushNow = state_ == State::Stopping && !flushDone_ && blockEnd >= stopTime_;
    }
    if (voiceActivity) {
        VoiceBlock block;
        block.start = blockStart;
        for (auto& channel : channels_) block.levels.push_back(static_cast<int32_t>(channel->GetBuffer().GetPowerLevels()));
        std::lock_guard<std::mutex> lock(voiceMutex_);
        voiceBlocks_.push_back(std::move(block));
    }
    if (firstAudio_) Log(" * ProcessAudio, Push to encoder");

    if (encoder_ && encoderReady_) {
        std::lock_guard<std::mutex> push(pushMutex_);
        if (admitted)
            encoder_->Push(handOver_.data(), static_cast<int32_t>(handOver_.size()), bytesPerBlock_, blockStart);
        if (flushNow) {
            // This block holds the stop instant: send the partly filled
            // element on, so the recording's last blocks are encoded now.
            std::lock_guard<std::mutex> lock(stateMutex_);
            if (state_ == State::Stopping && !flushDone_) {
                flushCount_ = encoder_->Flush();
                flushDone_ = true;
                flushed_.notify_all();
            }
        }
    }
    if (firstAudio_) {
        firstAudio_ = false;
        Log(" * ProcessAudio, - EXIT");
    }
    return true;
}
