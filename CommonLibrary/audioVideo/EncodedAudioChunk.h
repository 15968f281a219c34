#pragma once
#include "CommonLibrary/audioVideo/AudioChunk.h"

// MP3 bytes: whole frames standing for sampleCount decoded samples. Always
// reports 2 channels (the value decoded chunks inherit from it).
class EncodedAudioChunk : public AudioChunk {
public:
    EncodedAudioChunk(uint32_t bufferSize, uint32_t sampleRate, uint32_t sampleCount, const char* formatName,
                      double epochTime, bool extraFlag, int64_t extraValue1, int64_t extraValue2);

    float getDuration() const override { return duration_; }
    uint32_t getSampleRate() const override { return sampleRate_; }
    uint32_t getChannelCount() const override { return 2; }
    uint32_t getSampleCount() const override { return sampleCount_; }
    uint32_t getSampleCountPerChannel() const override { return sampleCount_; }
    double getEpochTime() const override { return epochTime_; }
    bool getExtraFlag() const override { return extraFlag_; }
    int64_t getExtraValue1() const override { return extraValue1_; }
    int64_t getExtraValue2() const override { return extraValue2_; }
    void addToEpochTime(double seconds) override { epochTime_ += seconds; }
    void setEpochTime(double time) override { epochTime_ = time; }

private:
    uint32_t sampleRate_;
    uint32_t sampleCount_;
    float duration_;
    double epochTime_;
    bool extraFlag_;
    int64_t extraValue1_;
    int64_t extraValue2_;
};
