#pragma once
#include <cstdint>

// The PCM format record that WAV files and the rate converter describe
// formats with. In files it is 18 bytes, little-endian, in this field order.
struct WaveFormatEx {
    uint16_t wFormatTag = 1;  // 1: PCM
    uint16_t nChannels = 1;
    uint32_t nSamplesPerSec = 0;
    uint32_t nAvgBytesPerSec = 0;
    uint16_t nBlockAlign = 0;
    uint16_t wBitsPerSample = 16;
    uint16_t cbSize = 0;
};

constexpr int kWaveFormatExBytes = 18;

// A PCM format with the derived fields filled in.
WaveFormatEx MakePcmFormat(uint32_t samplesPerSecond, uint16_t channels, uint16_t bitsPerSample);
// The 18 file bytes of a format.
void WriteWaveFormatBytes(const WaveFormatEx& format, uint8_t out[kWaveFormatExBytes]);
