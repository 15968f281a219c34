#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "recorder/engine/CAudioConverter.h"
#include "recorder/engine/ChannelBufferCollection.h"

// Turns captured blocks of any size at the device rate into blocks of exactly
// blockLength seconds at the output rate, one buffer per channel. The
// converter runs continuously over the whole stream; converted samples wait
// in a FIFO until a whole output block is there. Each output block carries
// the wall-clock time of its first sample, taken from the capture time of the
// call that delivered that sample. Used on the capture thread only.
class AudioResampler {
public:
    AudioResampler() = default;
    AudioResampler(const AudioResampler&) = delete;
    AudioResampler& operator=(const AudioResampler&) = delete;

    // outputBytes receives the bytes per channel of one output block.
    bool Initialize(const WaveFormatEx& input, const WaveFormatEx& output, int32_t channelCount,
                    double blockLengthSeconds, int32_t* outputBytes);
    bool IsOpen() const { return converter_.IsOpen(); }
    // Converts byteCount bytes from every sources[c] (16-bit samples, one
    // pointer per channel) captured at epochTime. ready tells whether a whole
    // output block waits; spaceLeft the input bytes that were still missing
    // for the block being gathered before this call. False when nothing was
    // taken.
    bool Push(const uint8_t* const* sources, int32_t sourceCount, int32_t byteCount, double epochTime,
              bool* ready, int32_t* spaceLeft);
    // Whether a whole output block waits.
    bool IsBlockReady() const;
    // When the stream pauses: moves every sample the converter still holds
    // into the waiting audio and completes the last block with silence, so
    // that GetOutput hands out everything captured so far. Then, once those
    // blocks are taken, Restart. False on a converter error.
    bool FlushTail();
    // Starts the converter on a new stream whose first sample follows the
    // last one pushed; the blocks' times stay those of the capture. Only
    // with no block waiting (false otherwise).
    bool Restart();
    // Hands the oldest waiting block to target (same channel count); false,
    // nothing changed, when no block waits or the shapes differ.
    bool GetOutput(ChannelBufferCollection& target);
    void GetInputFormat(WaveFormatEx* out) const { converter_.GetInputFormat(out); }
    void GetOutputFormat(WaveFormatEx* out) const { converter_.GetOutputFormat(out); }
    // Output blocks dropped because nobody took them in time.
    int64_t GetDroppedBlocks() const { return droppedBlocks_; }
    double GetBlockTime() const { return blockTime_; }

private:
    // The capture time of the first input sample of one Push.
    struct Anchor {
        int64_t inputSample = 0;
        double time = 0.0;
    };
    static constexpr int kAnchorCount = 64;
    static constexpr int32_t kFifoBlocks = 4;

    double TimeOfOutputSample(int64_t outputSample) const;
    void DropOldestBlock();

    double blockTime_ = 0.0;
    int32_t outputBytesPerChannel_ = 0;
    int32_t inputBytesPerChannel_ = 0;
    double blockLength_ = 0.0;
    CAudioConverter converter_;
    ChannelBufferCollection outputCollection_;

    int32_t channels_ = 0;
    int32_t inputRate_ = 0;
    int32_t outputRate_ = 0;
    int32_t outputSamplesPerBlock_ = 0;
    // Converted samples per channel waiting to be handed out.
    std::vector<std::unique_ptr<int16_t[]>> fifo_;
    std::vector<int16_t*> fifoWrite_;
    std::vector<const int16_t*> inputRead_;
    int32_t fifoCapacity_ = 0;
    int32_t fifoFilled_ = 0;
    int64_t inputSamplesSeen_ = 0;
    int64_t outputSamplesHandedOut_ = 0;
    // The output sample and the input sample at which the converter's
    // current stream began (both 0 until the first Restart).
    int64_t streamOutputBase_ = 0;
    int64_t streamInputBase_ = 0;
    int64_t droppedBlocks_ = 0;
    std::array<Anchor, kAnchorCount> anchors_{};
    int anchorCount_ = 0;
    int anchorNext_ = 0;
};
