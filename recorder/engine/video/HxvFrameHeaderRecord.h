#pragma once
#include <cstddef>
#include <cstdint>

// One 48-byte frame header of a video file. Byte order as the file format
// fixes it: the marker and the epoch time little-endian, every other field
// big-endian. Built byte by byte, never by copying a struct.
struct HxvFrameHeaderRecord {
    static constexpr uint32_t kMarker = 0xEDF1AF0B;
    static constexpr size_t kSize = 48;

    uint32_t marker = kMarker;
    double epochTime = 0.0;
    uint64_t counterStamp = 0;
    uint32_t frameNumber = 0;
    uint32_t offsetToThisFrame = 0;
    uint32_t offsetToNextFrame = 0;
    uint32_t offsetToPriorFrame = 0;
    uint32_t dataLength = 0;
    uint32_t headerChecksum = 0;
    uint32_t dataChecksum = 0;

    // Writes the 48 bytes; false (nothing written) when size is below 48.
    bool Serialize(uint8_t* out, size_t size) const;
    // Reads 48 bytes back. False (the record unchanged) when size is below
    // 48, the marker is wrong, the epoch time is not strictly between
    // kEarliestEpochTime and kLatestEpochTime (years 2000 to 3000) or the
    // frame holds no data; checksums are not examined.
    bool Parse(const uint8_t* in, size_t size);
    static constexpr double kEarliestEpochTime = 946684800.0;
    static constexpr double kLatestEpochTime = 32503680000.0;
};
