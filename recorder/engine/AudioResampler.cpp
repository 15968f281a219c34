/*
 * Turns pushed capture audio into fixed-length blocks through one FIFO per channel. Push notes a
 * time anchor, feeds the converter in pieces and appends the result; GetOutput removes the front
 * block, and DropOldestBlock makes room when nobody does. The counts of input samples seen and
 * output samples handed out tie the two rates together, and TimeOfOutputSample uses them to find a
 * block's capture time. At a pause the order is FlushTail, GetOutput until no block waits, then
 * Restart.
 */
#include "recorder/engine/AudioResampler.h"

#include <algorithm>
#include <cstring>
#include <new>

bool AudioResampler::Initialize(const WaveFormatEx& input, const WaveFormatEx& output,
                                int32_t channelCount, double blockLengthSeconds, int32_t* outputBytes) {
    blockLength_ = blockLengthSeconds;
    if (channelCount <= 0 || blockLengthSeconds <= 0.0) return false;
    if (!converter_.Initialize(input, output, channelCount)) return false;
    // Per channel: the formats describe one channel of 16-bit samples.
    const int32_t inputBytesPerSecond = static_cast<int32_t>(input.nSamplesPerSec) * 2;
    const int32_t outputBytesPerSecond = static_cast<int32_t>(output.nSamplesPerSec) * 2;
    // Clearing the lowest bit keeps whole 16-bit samples: at 11025 samples per second and 0.03 s,
    // 661.5 bytes become 661 and then 660, which is 330 samples.
    inputBytesPerChannel_ = static_cast<int32_t>(inputBytesPerSecond * blockLengthSeconds) & ~1;
    outputBytesPerChannel_ = static_cast<int32_t>(outputBytesPerSecond * blockLengthSeconds) & ~1;
    channels_ = channelCount;
    inputRate_ = static_cast<int32_t>(input.nSamplesPerSec);
    outputRate_ = static_cast<int32_t>(output.nSamplesPerSec);
    outputSamplesPerBlock_ = outputBytesPerChannel_ / 2;
    if (outputSamplesPerBlock_ <= 0 || inputBytesPerChannel_ <= 0) return false;

    fifoCapacity_ = outputSamplesPerBlock_ * kFifoBlocks;
    fifo_.clear();
    for (int32_t c = 0; c < channelCount; ++c) {
        std::unique_ptr<int16_t[]> block(new (std::nothrow) int16_t[static_cast<size_t>(fifoCapacity_)]);
        if (!block) return false;
        fifo_.push_back(std::move(block));
    }
    fifoWrite_.assign(static_cast<size_t>(channelCount), nullptr);
    inputRead_.assign(static_cast<size_t>(channelCount), nullptr);
    // Counts, stream bases and anchors must start over together, since block times are computed
    // from the differences between them. droppedBlocks_ is left running.
    fifoFilled_ = 0;
    inputSamplesSeen_ = 0;
    outputSamplesHandedOut_ = 0;
    streamOutputBase_ = 0;
    streamInputBase_ = 0;
    anchorCount_ = 0;
    anchorNext_ = 0;
    blockTime_ = 0.0;
    if (outputBytes) *outputBytes = outputBytesPerChannel_;
    return outputCollection_.Allocate(channelCount, outputBytesPerChannel_, 16,
                                      static_cast<int32_t>(output.nSamplesPerSec));
}

bool AudioResampler::Push(const uint8_t* const* sources, int32_t sourceCount, int32_t byteCount,
                          double epochTime, bool* ready, int32_t* spaceLeft) {
    // Computed before any input is taken. With 1764 bytes per block and 1000 samples seen, 2000 %
    // 1764 is 236, so 1528 bytes are missing. The max keeps the modulo from dividing by zero
    // before Initialize has set the size.
    if (spaceLeft)
        *spaceLeft = inputBytesPerChannel_ -
                     static_cast<int32_t>((inputSamplesSeen_ * 2) % std::max(inputBytesPerChannel_, 1));
    if (ready) *ready = IsBlockReady();
    if (!IsOpen() || !sources || sourceCount != channels_ || byteCount < 2) return false;
    for (int32_t c = 0; c < channels_; ++c)
        if (!sources[c]) return false;

    // The anchor marks the position ahead of this call's samples, so it has to be written before
    // inputSamplesSeen_ advances. Once 64 are stored, the newest overwrites the oldest.
    Anchor& anchor = anchors_[static_cast<size_t>(anchorNext_)];
    anchor.inputSample = inputSamplesSeen_;
    anchor.time = epochTime;
    anchorNext_ = (anchorNext_ + 1) % kAnchorCount;
    anchorCount_ = std::min(anchorCount_ + 1, kAnchorCount);

    const int32_t samples = byteCount / 2;
    int32_t taken = 0;
    while (taken < samples) {
        // Room for at least one block of output at each step; what nobody took
        // in time gives way to the newest audio.
        if (fifoCapacity_ - fifoFilled_ < outputSamplesPerBlock_) DropOldestBlock();
        for (int32_t c = 0; c < channels_; ++c) {
            fifoWrite_[static_cast<size_t>(c)] = fifo_[static_cast<size_t>(c)].get() + fifoFilled_;
            inputRead_[static_cast<size_t>(c)] = reinterpret_cast<const int16_t*>(sources[c]) + taken;
        }
        // Input in pieces whose output surely fits the free room.
        const int32_t room = fifoCapacity_ - fifoFilled_;
        // The 16 samples held back leave slack for rounding in the rate conversion, and the lower
        // limit of 1 keeps the loop moving. With room for 1920 samples from 44100 to 48000, a
        // piece is at most 1904 * 44100 / 48000 = 1749 input samples.
        const int32_t piece = std::max<int32_t>(
            1, std::min<int64_t>(samples - taken, static_cast<int64_t>(room - 16) * inputRate_ / outputRate_));
        int32_t done = 0;
        const int32_t produced =
            converter_.Convert(inputRead_.data(), piece, fifoWrite_.data(), room, &done);
        if (produced < 0) break;
        fifoFilled_ += produced;
        taken += done;
        // A step that neither takes nor produces anything would repeat forever, so it ends the
        // loop; only what was taken so far is counted.
        if (done == 0 && produced == 0) break;
    }
    inputSamplesSeen_ += taken;
    if (ready) *ready = IsBlockReady();
    return taken > 0;
}

bool AudioResampler::IsBlockReady() const {
    return outputSamplesPerBlock_ > 0 && fifoFilled_ >= outputSamplesPerBlock_;
}

void AudioResampler::DropOldestBlock() {
    const int32_t drop = std::min(outputSamplesPerBlock_, fifoFilled_);
    for (auto& block : fifo_)
        std::memmove(block.get(), block.get() + drop, static_cast<size_t>(fifoFilled_ - drop) * sizeof(int16_t));
    fifoFilled_ -= drop;
    // Dropped samples count as handed out. Otherwise each later block would be given a time that
    // is one block too early.
    outputSamplesHandedOut_ += drop;
    ++droppedBlocks_;
}

bool AudioResampler::FlushTail() {
    if (!IsOpen()) return false;
    for (;;) {
        // Room is made before every Drain, because a full FIFO would yield 0 samples and look as
        // if the converter were empty.
        if (fifoCapacity_ - fifoFilled_ < outputSamplesPerBlock_) DropOldestBlock();
        for (int32_t c = 0; c < channels_; ++c)
            fifoWrite_[static_cast<size_t>(c)] = fifo_[static_cast<size_t>(c)].get() + fifoFilled_;
        const int32_t produced = converter_.Drain(fifoWrite_.data(), fifoCapacity_ - fifoFilled_);
        if (produced < 0) return false;
        if (produced == 0) break;
        fifoFilled_ += produced;
    }
    // The last block, completed with silence.
    const int32_t partial = fifoFilled_ % outputSamplesPerBlock_;
    // With blocks of 960 samples, 2500 waiting samples leave a partial block of 580, so 380 zeros
    // bring the FIFO to 2880, three whole blocks. These zeros match no input sample, which is why
    // Restart needs new bases for both counts.
    if (partial > 0) {
        const int32_t pad = outputSamplesPerBlock_ - partial;
        if (fifoCapacity_ - fifoFilled_ < pad) DropOldestBlock();
        for (auto& block : fifo_)
            std::memset(block.get() + fifoFilled_, 0, static_cast<size_t>(pad) * sizeof(int16_t));
        fifoFilled_ += pad;
    }
    return true;
}

bool AudioResampler::Restart() {
    // A partial block also refuses the restart, so FlushTail has to complete it and GetOutput has
    // to empty the FIFO first.
    if (fifoFilled_ != 0 || !converter_.Restart()) return false;
    // From here on positions are measured from this pair. At equal rates, 2500 input samples
    // padded to 2880 make output sample 2880 correspond to input sample 2500; without the bases
    // every later block would be timed 380 samples late.
    streamOutputBase_ = outputSamplesHandedOut_;
    streamInputBase_ = inputSamplesSeen_;
    return true;
}

// Scales the output position to an input position and adds the distance from an anchor. From 44100
// to 48000, output sample 960 is input position 882; an anchor at sample 441 with time 10.01 gives
// 10.01 + 441 / 44100 = 10.02.
double AudioResampler::TimeOfOutputSample(int64_t outputSample) const {
    const double inputPosition = static_cast<double>(streamInputBase_) +
                                 static_cast<double>(outputSample - streamOutputBase_) * inputRate_ / outputRate_;
    // The latest anchor at or before that input position.
    const Anchor* best = nullptr;
    const Anchor* earliest = nullptr;
    for (int i = 0; i < anchorCount_; ++i) {
        const Anchor& a = anchors_[static_cast<size_t>(i)];
        if (!earliest || a.inputSample < earliest->inputSample) earliest = &a;
        if (a.inputSample <= inputPosition && (!best || a.inputSample > best->inputSample)) best = &a;
    }
    // When the anchors before that position have been overwritten, the time is reckoned backwards
    // from the earliest one left. With no anchor at all the result is 0.
    if (!best) best = earliest;
    if (!best) return 0.0;
    return best->time + (inputPosition - static_cast<double>(best->inputSample)) / inputRate_;
}

bool AudioResampler::GetOutput(ChannelBufferCollection& target) {
    if (!IsBlockReady() || target.GetCount() != outputCollection_.GetCount()) return false;
    for (int32_t c = 0; c < channels_; ++c) {
        SimpleBuffer* buffer = outputCollection_.GetBufferForChannel(c);
        if (!buffer) return false;
        std::memcpy(buffer->GetData(), fifo_[static_cast<size_t>(c)].get(),
                    static_cast<size_t>(outputBytesPerChannel_));
    }
    const double time = TimeOfOutputSample(outputSamplesHandedOut_);
    outputCollection_.SetStartTime(time);
    // The FIFO and the counts move on only after the target has accepted the copy, so a refused
    // block stays at the front and can be asked for again.
    if (!target.CopyFrom(outputCollection_)) return false;
    blockTime_ = time;
    // The oldest sample is kept at index 0, so the rest moves forward; source and destination can
    // overlap, hence memmove.
    for (auto& block : fifo_)
        std::memmove(block.get(), block.get() + outputSamplesPerBlock_,
                     static_cast<size_t>(fifoFilled_ - outputSamplesPerBlock_) * sizeof(int16_t));
    fifoFilled_ -= outputSamplesPerBlock_;
    outputSamplesHandedOut_ += outputSamplesPerBlock_;
    return true;
}
