#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "CommonLibrary/GenericCircularQueueElement.h"

// A pooled queue element holding one block of multi-channel audio bytes: one
// block of bytes-per-channel bytes per channel and one filled count shared by
// all channels. Two elements of one shape can trade their blocks
// (SwapContent), which is how the encoder's queue moves audio without copying.
class CQAudioElement : public GenericCircularQueueElement {
public:
    CQAudioElement() = default;
    ~CQAudioElement() override;
    CQAudioElement(const CQAudioElement&) = delete;
    CQAudioElement& operator=(const CQAudioElement&) = delete;

    // Appends channelCount blocks (contents not cleared); filled bytes and the
    // time become 0. Meant for an empty element.
    bool AllocateChannels(int32_t channelCount, int32_t bytesPerChannel, double durationOfBuffer);
    // The n-th block, or nullptr when n is out of range.
    uint8_t* GetChannelBuffer(int32_t n);
    const uint8_t* GetChannelBuffer(int32_t n) const;
    // Appends min(free, byteCount) bytes from sources[c] + sourceOffset to every
    // channel c and stores epochTimeInUTC. Nothing happens (bytesTaken not
    // written) when the source count differs from the channel count, the first
    // source is missing or the element is full.
    void AppendChannelData(const uint8_t* const* sources, int32_t sourceCount, int32_t sourceOffset,
                           int32_t byteCount, double epochTimeInUTC, int32_t* bytesTaken);

    int32_t GetChannelCount() const { return static_cast<int32_t>(channels_.size()); }
    int32_t GetFilledBytes() const { return filledBytes_; }
    void SetFilledBytes(int32_t bytes);
    int32_t GetBytesPerChannel() const { return bytesPerChannel_; }
    double GetStartTime() const { return epochTimeInUTC_; }
    void SetStartTime(double epochTimeInUTC) { epochTimeInUTC_ = epochTimeInUTC; }
    double GetDuration() const { return durationOfBuffer_; }
    void SetDuration(double seconds) { durationOfBuffer_ = seconds; }

    // A new element of the same shape and content; nullptr when out of memory.
    GenericCircularQueueElement* Clone() const override;
    // Zeroes every block and the filled count; the shape stays.
    void Clear() override;
    // Frees every block; returns false.
    bool Release() override;
    bool AllocateLike(GenericCircularQueueElement* target) const override;
    // Takes the source's filled bytes, time and duration; reshapes this
    // element when the block sizes differ (or it has none).
    bool CopyFrom(const GenericCircularQueueElement* source) override;
    // Only into an element of the same shape.
    bool CopyTo(GenericCircularQueueElement* target) const override;
    // Only with an element of the same channel count and block size.
    bool SwapContent(GenericCircularQueueElement* other) override;

private:
    std::vector<std::unique_ptr<uint8_t[]>> channels_;
    int32_t filledBytes_ = 0;
    int32_t bytesPerChannel_ = 0;
    double epochTimeInUTC_ = 0.0;
    double durationOfBuffer_ = 0.0;
};
