/*
 * Hands the base an explicit byte size beside the sample count, because the size of compressed
 * data does not follow from its samples.
 */
#include "CommonLibrary/audioVideo/EncodedAudioChunk.h"

EncodedAudioChunk::EncodedAudioChunk(uint32_t bufferSize, uint32_t sampleRate, uint32_t sampleCount,
                                     const char* formatName, double epochTime, bool extraFlag, int64_t extraValue1,
                                     int64_t extraValue2)
    : TimedAudioChunk(formatName, bufferSize, sampleRate, sampleCount, epochTime, extraFlag, extraValue1,
                      extraValue2) {}
