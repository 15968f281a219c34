#pragma once
#include <cstdint>
#include <memory>
#include <vector>

// The encoded block of one virtual channel, handed from the encoder thread to
// the channel writers. Owns its bytes.
class SimpleBufferParmsXML {
public:
    // Takes ownership of data (allocated with new[]).
    SimpleBufferParmsXML(uint8_t* data, int32_t bufferSizeInBytes, int16_t bitsPerSample,
                         int32_t samplesPerSecond, double epochTimeInUTC, int32_t channelIndex);
    SimpleBufferParmsXML(const SimpleBufferParmsXML&) = delete;
    SimpleBufferParmsXML& operator=(const SimpleBufferParmsXML&) = delete;

    int32_t GetChannelIndex() const { return channelIndex_; }
    uint8_t* GetData() { return data_.get(); }
    const uint8_t* GetData() const { return data_.get(); }
    int32_t GetBufferSizeInBytes() const { return bufferSizeInBytes_; }
    int32_t GetSampleCount() const { return sampleCount_; }
    int16_t GetBitsPerSample() const { return bitsPerSample_; }
    int32_t GetSamplesPerSecond() const { return samplesPerSecond_; }
    double GetStartTime() const { return epochTimeInUTC_; }
    void SetStartTime(double epochTimeInUTC) { epochTimeInUTC_ = epochTimeInUTC; }
    double GetDuration() const { return durationOfBuffer_; }

private:
    int32_t channelIndex_;
    std::unique_ptr<uint8_t[]> data_;
    int32_t bufferSizeInBytes_;
    int32_t sampleCount_;
    int16_t bitsPerSample_;
    int32_t samplesPerSecond_;
    double epochTimeInUTC_;
    double durationOfBuffer_;
};

// One encoded record per virtual channel, in insertion order; owns them.
class ChannelBufferCollectionParmsXML {
public:
    // Takes ownership; a null record is refused.
    bool Add(SimpleBufferParmsXML* record);
    int32_t GetCount() const { return static_cast<int32_t>(records_.size()); }
    SimpleBufferParmsXML* GetAt(int32_t position);

private:
    std::vector<std::unique_ptr<SimpleBufferParmsXML>> records_;
};
