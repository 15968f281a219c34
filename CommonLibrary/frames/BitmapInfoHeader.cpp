/*
 * Builds a frame header from a format name with the table's code and bit count, leaving out
 * untouched on failure.
 */
#include "CommonLibrary/frames/BitmapInfoHeader.h"

bool MakeFrameFormatHeader(std::string_view name, int32_t width, int32_t height, BITMAPINFOHEADER* out) {
    const plat::video::FrameFormatInfo* format = plat::video::FindFrameFormatByName(name);
    if (!format || width <= 0 || height <= 0 || !out) return false;
    *out = MakeBitmapInfoHeader(format->fourcc, width, height, format->bitCount);
    return true;
}
