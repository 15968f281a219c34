/*
 * Derives the dependent fields of a PCM format and lays the record out as little-endian file
 * bytes.
 */
#include "recorder/engine/WaveFormat.h"

namespace {

void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

WaveFormatEx MakePcmFormat(uint32_t samplesPerSecond, uint16_t channels, uint16_t bitsPerSample) {
    WaveFormatEx format;
    format.wFormatTag = 1;
    format.nChannels = channels;
    format.nSamplesPerSec = samplesPerSecond;
    format.wBitsPerSample = bitsPerSample;
    // Bytes for one sample of every channel: 2 channels at 16 bits give 4, so 48000 samples per
    // second give 192000 bytes per second.
    format.nBlockAlign = static_cast<uint16_t>(channels * bitsPerSample / 8);
    format.nAvgBytesPerSec = samplesPerSecond * format.nBlockAlign;
    format.cbSize = 0;
    return format;
}

void WriteWaveFormatBytes(const WaveFormatEx& format, uint8_t out[kWaveFormatExBytes]) {
    // Written field by field at fixed offsets, so struct padding and host byte order never reach
    // the file.
    Put16(out + 0, format.wFormatTag);
    Put16(out + 2, format.nChannels);
    Put32(out + 4, format.nSamplesPerSec);
    Put32(out + 8, format.nAvgBytesPerSec);
    Put16(out + 12, format.nBlockAlign);
    Put16(out + 14, format.wBitsPerSample);
    Put16(out + 16, format.cbSize);
}
