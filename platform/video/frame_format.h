#pragma once
#include <cstdint>
#include <string_view>

// The frame formats the suite captures and stores, and the size rule of each:
// one table for the camera layer, the grabber and the recorder's video path.
// Header only, without dependencies, so every layer above can use it.
namespace plat::video {

// Four-character codes in the byte order of a frame-format header (first
// character in the lowest byte). Uncompressed RGB has code 0.
constexpr uint32_t FourCC(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
           static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}
constexpr uint32_t kMJPG = FourCC('M', 'J', 'P', 'G');
constexpr uint32_t kYUY2 = FourCC('Y', 'U', 'Y', '2');
constexpr uint32_t kI420 = FourCC('I', '4', '2', '0');
constexpr uint32_t kRGB24 = 0;

struct FrameFormatInfo {
    const char* name;   // as a user names it: MJPG, YUY2, I420, RGB
    uint32_t fourcc;
    uint16_t bitCount;  // bits per pixel in the format header
    bool compressed;    // any frame length fits
};

inline constexpr FrameFormatInfo kFrameFormats[] = {
    {"MJPG", kMJPG, 24, true},
    {"YUY2", kYUY2, 16, false},
    {"I420", kI420, 12, false},
    {"RGB", kRGB24, 24, false},
};

// The table's row for a code or a name (names compared exactly); null when none.
constexpr const FrameFormatInfo* FindFrameFormat(uint32_t fourcc) {
    for (const FrameFormatInfo& f : kFrameFormats)
        if (f.fourcc == fourcc) return &f;
    return nullptr;
}
constexpr const FrameFormatInfo* FindFrameFormatByName(std::string_view name) {
    for (const FrameFormatInfo& f : kFrameFormats)
        if (name == f.name) return &f;
    return nullptr;
}

// Bytes of one uncompressed frame as delivered: YUY2 w*h*2; I420 a full luma
// plane and two chroma planes of half size rounded up; RGB rows of
// w*bitCount bits rounded up to 4 bytes (bitCount 0 reads as 24). Negative
// sizes (bottom-up images) count by their magnitude. 0 for a compressed or
// unknown format (any length) and for an empty size.
constexpr uint64_t FrameBytes(uint32_t fourcc, int32_t width, int32_t height, uint16_t bitCount = 24) {
    const uint64_t w = static_cast<uint64_t>(width < 0 ? -int64_t{width} : width);
    const uint64_t h = static_cast<uint64_t>(height < 0 ? -int64_t{height} : height);
    if (w == 0 || h == 0) return 0;
    switch (fourcc) {
        case kYUY2: return w * h * 2;
        case kI420: return w * h + 2 * (((w + 1) / 2) * ((h + 1) / 2));
        case kRGB24: return ((w * (bitCount ? bitCount : 24) + 31) / 32) * 4 * h;
        default: return 0;
    }
}

}  // namespace plat::video
