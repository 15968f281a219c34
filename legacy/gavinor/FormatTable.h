#pragma once
#include <cstdint>

// The legacy playback libraries name every audio format by a small integer,
// the format type index, and keep one fixed table of wave format records for
// them: 0-5 are 16-bit mono PCM at six rates, 100-105 mono MPEG Layer-3 at
// the matching rates, and 6, 7, 49, 66 and 307 the format of that wave format
// tag (A-law, mu-law, GSM 6.10, G.723.1, G.729). The records are the stored
// wave format layout, byte for byte: an 18-byte base record, then its extra
// bytes. libGavinor.so owns the table; libFerrand.so uses it from there.
namespace gavinor {

#pragma pack(push, 1)
// The 18-byte base of a wave format record (all fields little-endian).
struct WaveFormatEx {
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;  // the count of extra bytes that follow the base
};
#pragma pack(pop)
static_assert(sizeof(WaveFormatEx) == 18);

constexpr uint16_t kWaveFormatPcm = 1;
constexpr uint16_t kWaveFormatALaw = 6;
constexpr uint16_t kWaveFormatMuLaw = 7;
constexpr uint16_t kWaveFormatGsm610 = 0x31;
constexpr uint16_t kWaveFormatG7231 = 0x42;
constexpr uint16_t kWaveFormatMpegLayer3 = 0x55;
constexpr uint16_t kWaveFormatG729 = 0x133;

// The table record of index (18 + cbSize bytes from the returned address);
// the index-0 record (8000 Hz 16-bit PCM) for an index the table lacks.
// Never null.
const WaveFormatEx* GetFormatFromTypeIndex(int index);
// The whole length of a record: 18 plus its extra-byte count.
int GetFormatRecordSize(const WaveFormatEx* format);
// 8000 -> 0, 11025 -> 1, 22050 -> 3, 44100 -> 4, 48000 -> 5, any other -> 2.
int GetPCMTypeIndexFromRate(int rate);
// 8000 -> 100, 11025 -> 101, 22050 -> 103, 44100 -> 104, 48000 -> 105,
// any other -> 102.
int GetMP3TypeIndexFromRate(int rate);
// 0 -> 8000, 1 -> 11025, 3 -> 22050, 4 -> 44100, 5 -> 48000; the codec
// indexes 6, 7, 49, 66, 307 their record's rate (8000); anything else, 2 and
// the MP3 indexes included, 16000.
int GetSampleRateFromTypeIndex(int index);
// The average bytes per second of an index's record (the index-0 record's
// for an unknown index).
int GetBytesPerSecondFromTypeIndex(int index);

}  // namespace gavinor
