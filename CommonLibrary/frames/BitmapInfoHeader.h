#pragma once
#include <cstdint>
#include <string_view>

// BITMAPINFOHEADER (40 bytes) comes with the device records.
#include "CommonLibrary/DeviceStructs.h"
#include "platform/video/frame_format.h"

// A header followed by one colour entry (44 bytes), as the grabber reports
// its three formats.
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    uint8_t bmiColors[4] = {};
};
static_assert(sizeof(BITMAPINFO) == 44, "BITMAPINFO must be 44 bytes");

// The codes of the frame-format table, under the names the frame headers use.
constexpr uint32_t MakeFourCC(char a, char b, char c, char d) { return plat::video::FourCC(a, b, c, d); }
constexpr uint32_t kFourCC_MJPG = plat::video::kMJPG;
constexpr uint32_t kFourCC_YUY2 = plat::video::kYUY2;
constexpr uint32_t kFourCC_I420 = plat::video::kI420;
constexpr uint32_t kBI_RGB = plat::video::kRGB24;

// Bytes of one uncompressed frame of this header's format and size (the
// table's rule); 0 when any length fits.
constexpr uint64_t FrameBytesOf(const BITMAPINFOHEADER& h) {
    return plat::video::FrameBytes(h.biCompression, h.biWidth, h.biHeight, h.biBitCount);
}

// The header of a named format of the table (MJPG, YUY2, I420, RGB) at a
// size; false for an unknown name or a size not above 0.
bool MakeFrameFormatHeader(std::string_view name, int32_t width, int32_t height, BITMAPINFOHEADER* out);
