#pragma once
#include "CommonLibrary/audioVideo/AudioChunk.h"

// What decoded and encoded chunks store alike: sample rate, sample count
// (per channel, the same number), the duration computed once from them, the
// start time and the three extra values. The channel count is each kind's own.
class TimedAudioChunk : public AudioChunk {
public:
    TimedAudioChunk() = default;
    TimedAudioChunk(const char* formatName, uint32_t bufferSize, uint32_t sampleRate, uint32_t sampleCount,
                    double epochTime, bool extraFlag, int64_t extraValue1, int64_t extraValue2)
        : AudioChunk(formatName, bufferSize), sampleRate_(sampleRate), sampleCount_(sampleCount),
          duration_(durationOf(sampleRate, sampleCount)), epochTime_(epochTime), extraFlag_(extraFlag),
          extraValue1_(extraValue1), extraValue2_(extraValue2) {}

    float getDuration() const override { return duration_; }
    uint32_t getSampleRate() const override { return sampleRate_; }
    uint32_t getSampleCount() const override { return sampleCount_; }
    uint32_t getSampleCountPerChannel() const override { return sampleCount_; }
    double getEpochTime() const override { return epochTime_; }
    bool getExtraFlag() const override { return extraFlag_; }
    int64_t getExtraValue1() const override { return extraValue1_; }
    int64_t getExtraValue2() const override { return extraValue2_; }
    void addToEpochTime(double seconds) override { epochTime_ += seconds; }
    void setEpochTime(double time) override { epochTime_ = time; }

private:
    uint32_t sampleRate_ = 0;
    uint32_t sampleCount_ = 0;
    float duration_ = 0.0f;
    double epochTime_ = 0.0;
    bool extraFlag_ = false;
    int64_t extraValue1_ = 0;
    int64_t extraValue2_ = 0;
};
