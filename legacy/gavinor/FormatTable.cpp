#include "legacy/gavinor/FormatTable.h"

#include <bit>

namespace gavinor {
namespace {

static_assert(std::endian::native == std::endian::little, "the records are stored little-endian");

#pragma pack(push, 1)
// One table record: the base and room for the longest extra block (12 bytes,
// the MPEG Layer-3 one).
struct Record {
    WaveFormatEx base;
    uint8_t extra[12];
};
#pragma pack(pop)

constexpr Record Pcm(uint32_t rate) {
    return Record{{kWaveFormatPcm, 1, rate, rate * 2, 2, 16, 0}, {}};
}

// The standard MPEG Layer-3 extra block: identifier 1 (MPEG), flags 2
// (padding off), block size, frames per block, codec delay.
constexpr Record Mp3(uint32_t rate, uint32_t bytesPerSecond, uint16_t blockSize, uint16_t framesPerBlock,
                     uint16_t codecDelay) {
    return Record{{kWaveFormatMpegLayer3, 1, rate, bytesPerSecond, 1, 0, 12},
                  {1, 0, 2, 0, 0, 0, static_cast<uint8_t>(blockSize & 0xFF), static_cast<uint8_t>(blockSize >> 8),
                   static_cast<uint8_t>(framesPerBlock & 0xFF), static_cast<uint8_t>(framesPerBlock >> 8),
                   static_cast<uint8_t>(codecDelay & 0xFF), static_cast<uint8_t>(codecDelay >> 8)}};
}

struct Entry {
    int index;
    Record record;
};

constexpr Entry kTable[] = {
    {0, Pcm(8000)},
    {1, Pcm(11025)},
    {2, Pcm(16000)},
    {3, Pcm(22050)},
    {4, Pcm(44100)},
    {5, Pcm(48000)},
    {6, {{kWaveFormatALaw, 1, 8000, 8000, 1, 8, 0}, {}}},
    {7, {{kWaveFormatMuLaw, 1, 8000, 8000, 1, 8, 0}, {}}},
    // GSM 6.10 in its WAV framing: two frames in 65 bytes, 320 samples.
    {49, {{kWaveFormatGsm610, 1, 8000, 1625, 65, 0, 2}, {0x40, 0x01}}},
    // G.723.1 at 6.3 kbit/s, one 24-byte frame per block: configuration
    // word 2 and the two code words the codec's wave files carry.
    {66,
     {{kWaveFormatG7231, 1, 8000, 800, 24, 0, 10}, {0x02, 0x00, 0xce, 0x9a, 0x32, 0xf7, 0xa2, 0xae, 0xde, 0xac}}},
    {100, Mp3(8000, 2000, 144, 1, 1393)},
    {101, Mp3(11025, 2500, 260, 2, 1393)},
    {102, Mp3(16000, 4000, 144, 1, 1393)},
    {103, Mp3(22050, 4000, 104, 1, 1393)},
    // 104 and 105 stand for 44100 and 48000 Hz sources encoded at half rate.
    {104, Mp3(22050, 4000, 104, 1, 1460)},
    {105, Mp3(24000, 4000, 96, 1, 1460)},
    {307, {{kWaveFormatG729, 1, 8000, 1000, 10, 0, 4}, {}}},
};

}  // namespace

const WaveFormatEx* GetFormatFromTypeIndex(int index) {
    for (const Entry& entry : kTable)
        if (entry.index == index) return &entry.record.base;
    return &kTable[0].record.base;
}

int GetFormatRecordSize(const WaveFormatEx* format) {
    return format == nullptr ? 0 : static_cast<int>(sizeof(WaveFormatEx)) + format->cbSize;
}

int GetPCMTypeIndexFromRate(int rate) {
    switch (rate) {
        case 8000: return 0;
        case 11025: return 1;
        case 22050: return 3;
        case 44100: return 4;
        case 48000: return 5;
        default: return 2;
    }
}

int GetMP3TypeIndexFromRate(int rate) {
    switch (rate) {
        case 8000: return 100;
        case 11025: return 101;
        case 22050: return 103;
        case 44100: return 104;
        case 48000: return 105;
        default: return 102;
    }
}

int GetSampleRateFromTypeIndex(int index) {
    switch (index) {
        case 0: return 8000;
        case 1: return 11025;
        case 3: return 22050;
        case 4: return 44100;
        case 5: return 48000;
        case 6:
        case 7:
        case 49:
        case 66:
        case 307: return static_cast<int>(GetFormatFromTypeIndex(index)->nSamplesPerSec);
        default: return 16000;
    }
}

int GetBytesPerSecondFromTypeIndex(int index) {
    return static_cast<int>(GetFormatFromTypeIndex(index)->nAvgBytesPerSec);
}

}  // namespace gavinor
