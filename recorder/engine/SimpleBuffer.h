#pragma once
#include <cstdint>
#include <memory>

// One channel of 16-bit PCM (format 1) or of encoded bytes (any other format),
// with its rate, the wall-clock time of its first sample and its level. The
// filled-bytes count tells how many bytes from the start hold samples (the
// collection that gathers into the buffer keeps it; 0 after Initialize and
// Clear). It owns one block of bufferSizeInBytes bytes, the samples; mixing
// adds into them where they lie.
// No lock: one owner uses it on one thread.
class SimpleBuffer {
public:
    SimpleBuffer() = default;
    SimpleBuffer(const SimpleBuffer&) = delete;
    SimpleBuffer& operator=(const SimpleBuffer&) = delete;
    SimpleBuffer(SimpleBuffer&&) = default;
    SimpleBuffer& operator=(SimpleBuffer&&) = default;

    // Memory of the same size is reused without being cleared; memory of
    // another size is freed and allocated again, zero-filled. False (the other
    // fields unchanged) when the allocation fails.
    bool Initialize(int32_t bufferSizeInBytes, int32_t sampleCount, int16_t bitsPerSample,
                    int32_t samplesPerSecond, double epochTimeInUTC, int32_t channelIndex,
                    int32_t format);
    // Initialize for encoded bytes (format 0, no bits per sample): the blocks
    // an exporter copies undecoded, with the duration their samples cover.
    bool InitializeNonPCM(int32_t bufferSizeInBytes, int32_t sampleCount, int32_t samplesPerSecond,
                          int32_t channelIndex, double epochTimeInUTC);
    // Copies samples and every field; only between buffers of equal size.
    bool CopyFrom(const SimpleBuffer& other);
    // Zeroes the samples and the start time.
    void ClearSamples();
    // As ClearSamples, and the level becomes 0.
    void Clear();
    void SetStartTime(double epochTimeInUTC) { epochTimeInUTC_ = epochTimeInUTC; }
    void SetPowerLevels(float level) { level_ = level; }
    float GetPowerLevels() const { return level_; }
    // Adds other's samples into this buffer at unity gain, saturating to
    // 16 bits; the gain argument is not used. The level becomes other's level
    // when this one's is 0, else the mean of both. False for a non-PCM buffer.
    bool MixInto(const SimpleBuffer& other, double gain);

    int32_t GetFormat() const { return format_; }
    int32_t GetChannelIndex() const { return channelIndex_; }
    void SetChannelIndex(int32_t index) { channelIndex_ = index; }
    int16_t* GetData() { return data_.get(); }
    const int16_t* GetData() const { return data_.get(); }
    int32_t GetBufferSizeInBytes() const { return bufferSizeInBytes_; }
    int32_t GetSampleCount() const { return sampleCount_; }
    int16_t GetBitsPerSample() const { return bitsPerSample_; }
    int32_t GetSamplesPerSecond() const { return samplesPerSecond_; }
    double GetStartTime() const { return epochTimeInUTC_; }
    double GetDuration() const { return durationOfBuffer_; }
    int32_t GetFilledBytes() const { return filledBytes_; }
    // Clamped to 0 .. bufferSizeInBytes.
    void SetFilledBytes(int32_t bytes);

private:
    void FreeMemory();

    int32_t format_ = 1;
    int32_t channelIndex_ = 0;
    std::unique_ptr<int16_t[]> data_;
    int32_t bufferSizeInBytes_ = 0;
    int32_t sampleCount_ = 0;
    int16_t bitsPerSample_ = 0;
    int32_t samplesPerSecond_ = 0;
    double epochTimeInUTC_ = 0.0;
    double durationOfBuffer_ = 0.0;
    float level_ = 0.0f;
    int32_t filledBytes_ = 0;
};
