#include "CommonLibrary/audioVideo/EncodedAudioChunk.h"

EncodedAudioChunk::EncodedAudioChunk(uint32_t bufferSize, uint32_t sampleRate, uint32_t sampleCount,
                                     const char* formatName, double epochTime, bool extraFlag, int64_t extraValue1,
                                     int64_t extraValue2)
    : AudioChunk(formatName, bufferSize), sampleRate_(sampleRate), sampleCount_(sampleCount),
      duration_(durationOf(sampleRate, sampleCount)), epochTime_(epochTime), extraFlag_(extraFlag),
      extraValue1_(extraValue1), extraValue2_(extraValue2) {}
