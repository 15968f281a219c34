#include "recorder/engine/video/HxvFrameHeaderRecord.h"

#include <bit>
#include <cstring>

#include "CommonLibrary/ByteOrder.h"

// The epoch time is stored in the machine's order, which the format fixes as little-endian.
static_assert(std::endian::native == std::endian::little);

namespace {
// The marker is the one little-endian integer of the header.
void PutMarker(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
uint32_t GetMarker(const uint8_t* at) {
    return uint32_t{at[0]} | (uint32_t{at[1]} << 8) | (uint32_t{at[2]} << 16) | (uint32_t{at[3]} << 24);
}
}  // namespace

bool HxvFrameHeaderRecord::Serialize(uint8_t* out, size_t size) const {
    if (!out || size < kSize) return false;
    PutMarker(out + 0, marker);
    WriteDouble(epochTime, out + 4);
    WriteUInt64BE(counterStamp, out + 12);
    WriteUInt32BE(frameNumber, out + 20);
    WriteUInt32BE(offsetToThisFrame, out + 24);
    WriteUInt32BE(offsetToNextFrame, out + 28);
    WriteUInt32BE(offsetToPriorFrame, out + 32);
    WriteUInt32BE(dataLength, out + 36);
    WriteUInt32BE(headerChecksum, out + 40);
    WriteUInt32BE(dataChecksum, out + 44);
    return true;
}

bool HxvFrameHeaderRecord::Parse(const uint8_t* in, size_t size) {
    if (!in || size < kSize) return false;
    if (GetMarker(in) != kMarker) return false;
    const double time = ReadDoubleAt(in, 4);
    // Written with "not" so that a NaN time fails as well.
    if (!(time > kEarliestEpochTime && time < kLatestEpochTime)) return false;
    if (ReadUInt32BE(in, 36) == 0) return false;
    marker = kMarker;
    epochTime = time;
    counterStamp = ReadUInt64BE(in, 12);
    frameNumber = ReadUInt32BE(in, 20);
    offsetToThisFrame = ReadUInt32BE(in, 24);
    offsetToNextFrame = ReadUInt32BE(in, 28);
    offsetToPriorFrame = ReadUInt32BE(in, 32);
    dataLength = ReadUInt32BE(in, 36);
    headerChecksum = ReadUInt32BE(in, 40);
    dataChecksum = ReadUInt32BE(in, 44);
    return true;
}
