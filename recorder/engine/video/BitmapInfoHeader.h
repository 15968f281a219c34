#pragma once
#include <cstdint>

// The 40-byte frame-format header that device records, the grabber and the
// video path exchange. The device-record library defines it; until that
// header is part of the build, the same layout is declared here.
#if __has_include("CommonLibrary/DeviceStructs.h")
#include "CommonLibrary/DeviceStructs.h"
#else
struct BITMAPINFOHEADER {
    uint32_t biSize = 0;
    int32_t biWidth = 0;
    int32_t biHeight = 0;
    uint16_t biPlanes = 0;
    uint16_t biBitCount = 0;
    uint32_t biCompression = 0;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;

    bool operator==(const BITMAPINFOHEADER&) const = default;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER must be 40 bytes");
#endif

// A header followed by one colour entry (44 bytes), as the grabber reports
// its three formats.
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    uint8_t bmiColors[4] = {};
};
static_assert(sizeof(BITMAPINFO) == 44, "BITMAPINFO must be 44 bytes");

// Four-character codes as they stand in biCompression (first character in
// the lowest byte).
constexpr uint32_t MakeFourCC(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
           (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}
constexpr uint32_t kFourCC_MJPG = MakeFourCC('M', 'J', 'P', 'G');
constexpr uint32_t kFourCC_YUY2 = MakeFourCC('Y', 'U', 'Y', '2');
constexpr uint32_t kFourCC_I420 = MakeFourCC('I', '4', '2', '0');
constexpr uint32_t kBI_RGB = 0;
