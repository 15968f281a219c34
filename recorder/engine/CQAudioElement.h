#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "CommonLibrary/GenericCircularQueueElement.h"

// A pooled queue element holding one block of multi-channel audio bytes: one
// block of bytes-per-channel bytes per channel (one allocation for all of
// them) and one filled count shared by all channels. Two elements of one
// shape can trade their blocks (SwapContent), which is how the encoder's
// queue moves audio without copying. An element may be shaped without its
// blocks (SetShape) and take them only when it is first filled (Provision):
// a deep pool then costs memory only as deep as it is ever filled.
class CQAudioElement : public GenericCircularQueueElement {
public:
    CQAudioElement() = default;
    ~CQAudioElement() override;
    CQAudioElement(const CQAudioElement&) = delete;
    CQAudioElement& operator=(const CQAudioElement&) = delete;

    // Shapes the element for channelCount blocks and allocates them (contents
    // not cleared; what it held before is freed); filled bytes and the time
    // become 0. False when the memory cannot be had (the shape stays).
    bool AllocateChannels(int32_t channelCount, int32_t bytesPerChannel, double durationOfBuffer);
    // The same shape without the blocks; Provision allocates them.
    void SetShape(int32_t channelCount, int32_t bytesPerChannel, double durationOfBuffer);
    // Allocates the blocks of a shaped element that has none; true when it
    // holds them (also when it did already). The blocks are not written, so
    // their pages are taken only as they are filled.
    bool Provision() override;
    bool HoldsStorage() const override { return storage_ != nullptr; }
    // Tests: asked before Provision allocates; false refuses the blocks as
    // an allocation that failed would. Null (the default): always allowed.
    using ProvisionGate = bool (*)(const CQAudioElement& element);
    static void SetProvisionGateForTesting(ProvisionGate gate);
    // The bytes the blocks take (0 without them).
    size_t GetStorageBytes() const;

    // The n-th block, or nullptr when n is out of range or the element holds
    // no blocks.
    uint8_t* GetChannelBuffer(int32_t n);
    const uint8_t* GetChannelBuffer(int32_t n) const;
    // Appends min(free, byteCount) bytes from sources[c] + sourceOffset to every
    // channel c and stores epochTimeInUTC. Nothing happens (bytesTaken not
    // written) when the source count differs from the channel count, the first
    // source is missing, the element holds no blocks or it is full.
    void AppendChannelData(const uint8_t* const* sources, int32_t sourceCount, int32_t sourceOffset,
                           int32_t byteCount, double epochTimeInUTC, int32_t* bytesTaken);

    int32_t GetChannelCount() const { return channelCount_; }
    int32_t GetFilledBytes() const { return filledBytes_; }
    void SetFilledBytes(int32_t bytes);
    int32_t GetBytesPerChannel() const { return bytesPerChannel_; }
    double GetStartTime() const { return epochTimeInUTC_; }
    void SetStartTime(double epochTimeInUTC) { epochTimeInUTC_ = epochTimeInUTC; }
    double GetDuration() const { return durationOfBuffer_; }
    void SetDuration(double seconds) { durationOfBuffer_ = seconds; }
    // A number its producer gives the element's content (the encoder: the
    // order in which elements were queued); it travels with the content.
    uint64_t GetSequence() const { return sequence_; }
    void SetSequence(uint64_t sequence) { sequence_ = sequence; }

    // A new element of the same shape and content (without blocks when this
    // one has none); nullptr when out of memory.
    GenericCircularQueueElement* Clone() const override;
    // Zeroes every block and the filled count; the shape stays.
    void Clear() override;
    // Frees every block and forgets the shape; returns false.
    bool Release() override;
    bool AllocateLike(GenericCircularQueueElement* target) const override;
    // Takes the source's filled bytes, time and duration; reshapes this
    // element when the block sizes differ (or it has none).
    bool CopyFrom(const GenericCircularQueueElement* source) override;
    // Only into an element of the same shape.
    bool CopyTo(GenericCircularQueueElement* target) const override;
    // Only with an element of the same channel count and block size; blocks
    // and their absence are traded alike.
    bool SwapContent(GenericCircularQueueElement* other) override;

private:
    static size_t GetStorageBytesFor(int32_t channels, int32_t bytesPerChannel) {
        return static_cast<size_t>(channels) * static_cast<size_t>(bytesPerChannel);
    }

    std::unique_ptr<uint8_t[]> storage_;
    int32_t channelCount_ = 0;
    int32_t filledBytes_ = 0;
    int32_t bytesPerChannel_ = 0;
    double epochTimeInUTC_ = 0.0;
    double durationOfBuffer_ = 0.0;
    uint64_t sequence_ = 0;
};
