#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "recorder/engine/SimpleBuffer.h"

// An ordered set of SimpleBuffer, one per channel, filled in step: one filled
// byte count says how many bytes at the start of every buffer are valid. All
// buffers have the same size and format; the first buffer's size is the
// capacity. No lock: one owner uses it on one thread.
class ChannelBufferCollection {
public:
    ChannelBufferCollection() = default;
    ChannelBufferCollection(const ChannelBufferCollection&) = delete;
    ChannelBufferCollection& operator=(const ChannelBufferCollection&) = delete;

    // Appends channelCount PCM buffers numbered 0..channelCount-1 (buffers
    // already present stay). True when every one could be allocated.
    bool Allocate(int32_t channelCount, int32_t bytesPerChannel, int16_t bitsPerSample,
                  int32_t samplesPerSecond);
    // The same with the caller's sample count and format (encoded audio).
    bool AllocateWithFormat(int32_t bytesPerChannel, int32_t sampleCount, int16_t bitsPerSample,
                            int32_t samplesPerSecond, int32_t channelCount, int32_t format);
    // Appends channelCount buffers of encoded bytes (SimpleBuffer::
    // InitializeNonPCM) numbered 0..channelCount-1, start time 0. True when
    // every one was made; a count below 1 is true only for 0.
    bool AllocateNonPCM(int32_t bytesPerBuffer, int32_t sampleCount, int32_t samplesPerSecond,
                        int32_t channelCount);
    // Sets the filled count of the collection and of every buffer (clamped
    // to each buffer's size), for a reader that fills the buffers itself.
    void SetFilledBytes(int32_t bytes);
    // Clears every buffer and the filled count.
    void ClearAll();
    // Buffer j of other into buffer j of this collection, both found by channel
    // index j; needs the same, non-zero number of buffers. The filled count is
    // not copied.
    bool CopyFrom(const ChannelBufferCollection& other);
    // Appends up to byteCount bytes from sources[i] + sourceOffset to buffer i
    // (list order); sources must hold one pointer per buffer. Never passes the
    // capacity. False and bytesTaken 0 when the first buffer took nothing.
    bool AppendChannelData(const uint8_t* const* sources, int32_t sourceOffset, int32_t byteCount,
                           int32_t* bytesTaken);
    // The first buffer whose channel index is n, or nullptr.
    SimpleBuffer* GetBufferForChannel(int32_t n);
    const SimpleBuffer* GetBufferForChannel(int32_t n) const;
    // Buffer in list order, or nullptr.
    SimpleBuffer* GetBufferAt(int32_t position);
    int32_t GetCount() const { return static_cast<int32_t>(buffers_.size()); }
    int32_t GetFilledBytes() const { return filledBytes_; }
    void SetStartTime(double epochTimeInUTC);

private:
    std::vector<std::unique_ptr<SimpleBuffer>> buffers_;
    int32_t filledBytes_ = 0;
};
