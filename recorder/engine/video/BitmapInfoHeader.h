#pragma once
#include <cstdint>

// BITMAPINFOHEADER (40 bytes) comes with the device records.
#include "CommonLibrary/DeviceStructs.h"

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
