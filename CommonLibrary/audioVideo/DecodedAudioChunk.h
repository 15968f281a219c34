#pragma once
#include "CommonLibrary/audioVideo/TimedAudioChunk.h"

// 16-bit signed PCM. The buffer holds sampleCount × 2 bytes whatever the
// channel count: the count is carried, not interpreted (chunks decoded from
// MP3 carry 2, which the correlator takes as the byte width of a sample).
// The power level is cached; a level-only chunk has no buffer, only a level.
class DecodedAudioChunk : public TimedAudioChunk {
public:
    DecodedAudioChunk(uint32_t sampleCount, uint32_t sampleRate, uint32_t channelCount, const char* formatName,
                      double epochTime, bool extraFlag, int64_t extraValue1, int64_t extraValue2);
    explicit DecodedAudioChunk(float level);

    uint32_t getChannelCount() const override { return channelCount_; }

    // RMS of the samples around their mean, divided by 32767: 0 for silence
    // and for a chunk without samples, 1 for a full-scale square wave. With
    // useCache a level computed (or preset) before is returned as it is.
    float getPowerLevel(bool useCache);

private:
    uint32_t channelCount_ = 0;
    float level_ = -1.0f;
};
