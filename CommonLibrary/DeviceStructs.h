#pragma once
#include <cstdint>

// The two device structures that the stored device records and the video
// path carry, laid out as the formats that exchange them expect: fixed-width
// fields, no padding.

// Header of an uncompressed or compressed video frame format (40 bytes).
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

// A one-plane frame format of the given code, size and bits per pixel; the
// image size and the rest stay 0 for the caller to fill.
inline BITMAPINFOHEADER MakeBitmapInfoHeader(uint32_t fourcc, int32_t width, int32_t height, uint16_t bitCount) {
    BITMAPINFOHEADER h;
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = bitCount;
    h.biCompression = fourcc;
    return h;
}

// Capabilities of one wave-input device, narrow-character form (48 bytes).
struct WAVEINCAPSA {
    static constexpr int kNameLength = 32;  // szPname, terminator included

    uint16_t wMid = 0;
    uint16_t wPid = 0;
    uint32_t vDriverVersion = 0;
    char szPname[kNameLength] = {};
    uint32_t dwFormats = 0;
    uint16_t wChannels = 0;
    uint16_t wReserved1 = 0;
};
static_assert(sizeof(WAVEINCAPSA) == 48, "WAVEINCAPSA must be 48 bytes");
