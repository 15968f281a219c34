/*
 * Decodes MP3 frame headers and uses the length computed from each to step to the next one. The
 * walk ends at the first bytes that are not a valid header or at a frame that runs past the data.
 */
#include "recorder/engine/Mp3FrameHeader.h"

namespace {

// Layer III bit rates in kbit/s by header index, for MPEG-1 and for MPEG-2/2.5.
constexpr int32_t kBitRatesV1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, -1};
constexpr int32_t kBitRatesV2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1};
constexpr int32_t kRatesV1[3] = {44100, 48000, 32000};

}  // namespace

bool ParseMp3FrameHeader(const uint8_t* data, int32_t available, Mp3FrameInfo* info) {
    if (!data || available < 4) return false;
    if (data[0] != 0xFF || (data[1] & 0xE0) != 0xE0) return false;
    const int version = (data[1] >> 3) & 0x03;  // 0: 2.5, 1: reserved, 2: 2, 3: 1
    const int layer = (data[1] >> 1) & 0x03;    // 1: Layer III
    if (version == 1 || layer != 1) return false;
    const int bitRateIndex = (data[2] >> 4) & 0x0F;
    const int rateIndex = (data[2] >> 2) & 0x03;
    // Index 3 would read past the end of kRatesV1, and a bit rate of 0 would give a frame length
    // that does not move the walk forward.
    if (bitRateIndex == 0 || bitRateIndex == 15 || rateIndex == 3) return false;
    const bool mpeg1 = version == 3;
    Mp3FrameInfo out;
    out.bitRateKbps = mpeg1 ? kBitRatesV1[bitRateIndex] : kBitRatesV2[bitRateIndex];
    // Index 0 gives 44100 Hz for MPEG-1, 22050 for MPEG-2 and 11025 for MPEG-2.5.
    out.sampleRate = kRatesV1[rateIndex] / (mpeg1 ? 1 : (version == 2 ? 2 : 4));
    out.samplesPerFrame = mpeg1 ? 1152 : 576;
    out.padding = (data[2] & 0x02) != 0;
    out.privateBit = (data[2] & 0x01) != 0;
    // At 128 kbit/s and 44100 Hz, 144 * 128 * 1000 / 44100 rounds down to 417, or 418 with
    // padding.
    out.frameBytes = out.samplesPerFrame / 8 * out.bitRateKbps * 1000 / out.sampleRate + (out.padding ? 1 : 0);
    if (info) *info = out;
    return true;
}

int32_t FindLastWholeFrame(const uint8_t* data, int32_t count, int32_t* frames) {
    int32_t offset = 0;
    int32_t last = -1;
    int32_t whole = 0;
    Mp3FrameInfo info;
    while (offset < count && ParseMp3FrameHeader(data + offset, count - offset, &info)) {
        // A cut-off frame is not counted: with frames of 144 bytes and a count of 300, the result
        // is offset 144 and two whole frames.
        if (offset + info.frameBytes > count) break;
        last = offset;
        ++whole;
        offset += info.frameBytes;
    }
    if (frames) *frames = whole;
    return last;
}
