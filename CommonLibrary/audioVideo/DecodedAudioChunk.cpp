/*
 * Holds 16-bit PCM and measures its loudness as one RMS figure, kept in level_ so that later
 * cached calls skip the scan.
 */
#include "CommonLibrary/audioVideo/DecodedAudioChunk.h"

#include <cmath>
#include <cstring>

DecodedAudioChunk::DecodedAudioChunk(uint32_t sampleCount, uint32_t sampleRate, uint32_t channelCount,
                                     const char* formatName, double epochTime, bool extraFlag, int64_t extraValue1,
                                     int64_t extraValue2)
    : TimedAudioChunk(formatName, sampleCount * 2, sampleRate, sampleCount, epochTime, extraFlag, extraValue1,
                      extraValue2),
      channelCount_(channelCount) {}

DecodedAudioChunk::DecodedAudioChunk(float level) : level_(level) {}

float DecodedAudioChunk::getPowerLevel(bool useCache) {
    // A negative level_ means nothing has been computed yet, so even a cached call falls through
    // to the scan.
    if (useCache && level_ >= 0.0f) return level_;
    // Never read past the buffer or the bytes the chunk holds samples for.
    uint32_t n = getSampleCountPerChannel();
    if (n > getBufferSize() / 2) n = getBufferSize() / 2;
    const uint8_t* data = getBuffer();
    if (n == 0 || !data) {
        level_ = 0.0f;
        return level_;
    }
    auto sample = [data](uint32_t i) {
        int16_t s;
        // Copying two bytes avoids an unaligned or wrongly typed read of the byte buffer.
        std::memcpy(&s, data + 2 * i, 2);
        return s;
    };
    // The sum of up to 2^31 / 32768 samples fits 32 bits; longer chunks use 64.
    int64_t sum = 0;
    for (uint32_t i = 0; i < n; ++i) sum += sample(i);
    const auto mean = static_cast<int32_t>(sum / static_cast<int64_t>(n));
    float accumulator = 0.0f;
    for (uint32_t i = 0; i < n; ++i) {
        // Subtracting the mean removes a constant offset, which would otherwise count as loudness.
        const double d = static_cast<float>(sample(i) - mean);
        accumulator = static_cast<float>(accumulator + d * d);
    }
    const float rms = std::sqrt(accumulator / static_cast<float>(n));
    // Samples 16384 and -16384 have mean 0 and RMS 16384, which gives a level of about 0.5.
    level_ = static_cast<float>(rms / 32767.0);
    return level_;
}
