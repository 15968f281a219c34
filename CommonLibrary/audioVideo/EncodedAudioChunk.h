#pragma once
#include "CommonLibrary/audioVideo/TimedAudioChunk.h"

// MP3 bytes: whole frames standing for sampleCount decoded samples. Always
// reports 2 channels (the value decoded chunks inherit from it).
class EncodedAudioChunk : public TimedAudioChunk {
public:
    EncodedAudioChunk(uint32_t bufferSize, uint32_t sampleRate, uint32_t sampleCount, const char* formatName,
                      double epochTime, bool extraFlag, int64_t extraValue1, int64_t extraValue2);

    uint32_t getChannelCount() const override { return 2; }
};
