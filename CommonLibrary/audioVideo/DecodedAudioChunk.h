#pragma once
#include "CommonLibrary/audioVideo/AudioChunk.h"

// 16-bit signed PCM. The buffer holds sampleCount × 2 bytes whatever the
// channel count: the count is carried, not interpreted (chunks decoded from
// MP3 carry 2, which the correlator takes as the byte width of a sample).
// The power level is cached; a level-only chunk has no buffer, only a level.
class DecodedAudioChunk : public AudioChunk {
public:
    DecodedAudioChunk(uint32_t sampleCount, uint32_t sampleRate, uint32_t channelCount, const char* formatName,
                      double epochTime, bool extraFlag, int64_t extraValue1, int64_t extraValue2);
    explicit DecodedAudioChunk(float level);

    float getDuration() const override { return duration_; }
    uint32_t getSampleRate() const override { return sampleRate_; }
    uint32_t getChannelCount() const override { return channelCount_; }
    uint32_t getSampleCount() const override { return sampleCount_; }
    uint32_t getSampleCountPerChannel() const override { return sampleCount_; }
    double getEpochTime() const override { return epochTime_; }
    bool getExtraFlag() const override { return extraFlag_; }
    int64_t getExtraValue1() const override { return extraValue1_; }
    int64_t getExtraValue2() const override { return extraValue2_; }
    void addToEpochTime(double seconds) override { epochTime_ += seconds; }
    void setEpochTime(double time) override { epochTime_ = time; }

    // RMS of the samples around their mean, divided by 32767: 0 for silence
    // and for a chunk without samples, 1 for a full-scale square wave. With
    // useCache a level computed (or preset) before is returned as it is.
    float getPowerLevel(bool useCache);

private:
    uint32_t sampleRate_ = 0;
    uint32_t channelCount_ = 0;
    uint32_t sampleCount_ = 0;
    float duration_ = 0.0f;
    double epochTime_ = 0.0;
    float level_ = -1.0f;
    bool extraFlag_ = false;
    int64_t extraValue1_ = 0;
    int64_t extraValue2_ = 0;
};
