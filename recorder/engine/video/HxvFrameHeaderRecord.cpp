#include "recorder/engine/video/HxvFrameHeaderRecord.h"

#include <cstring>

namespace {
void PutBE(uint8_t* at, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
}
void PutLE(uint8_t* at, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
uint64_t GetBE(const uint8_t* at, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | at[i];
    return v;
}
uint64_t GetLE(const uint8_t* at, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | at[i];
    return v;
}
}  // namespace

bool HxvFrameHeaderRecord::Serialize(uint8_t* out, size_t size) const {
    if (!out || size < kSize) return false;
    uint64_t timeBits = 0;
    static_assert(sizeof(timeBits) == sizeof(epochTime));
    std::memcpy(&timeBits, &epochTime, sizeof(timeBits));
    PutLE(out + 0, marker, 4);
    PutLE(out + 4, timeBits, 8);
    PutBE(out + 12, counterStamp, 8);
    PutBE(out + 20, frameNumber, 4);
    PutBE(out + 24, offsetToThisFrame, 4);
    PutBE(out + 28, offsetToNextFrame, 4);
    PutBE(out + 32, offsetToPriorFrame, 4);
    PutBE(out + 36, dataLength, 4);
    PutBE(out + 40, headerChecksum, 4);
    PutBE(out + 44, dataChecksum, 4);
    return true;
}

bool HxvFrameHeaderRecord::Parse(const uint8_t* in, size_t size) {
    if (!in || size < kSize) return false;
    if (static_cast<uint32_t>(GetLE(in, 4)) != kMarker) return false;
    marker = kMarker;
    const uint64_t timeBits = GetLE(in + 4, 8);
    std::memcpy(&epochTime, &timeBits, sizeof(epochTime));
    counterStamp = GetBE(in + 12, 8);
    frameNumber = static_cast<uint32_t>(GetBE(in + 20, 4));
    offsetToThisFrame = static_cast<uint32_t>(GetBE(in + 24, 4));
    offsetToNextFrame = static_cast<uint32_t>(GetBE(in + 28, 4));
    offsetToPriorFrame = static_cast<uint32_t>(GetBE(in + 32, 4));
    dataLength = static_cast<uint32_t>(GetBE(in + 36, 4));
    headerChecksum = static_cast<uint32_t>(GetBE(in + 40, 4));
    dataChecksum = static_cast<uint32_t>(GetBE(in + 44, 4));
    return true;
}
