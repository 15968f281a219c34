/*
 * Turns one incoming frame into two things kept side by side: the bytes handed to the base class
 * through SetData, and a decoded picture_ that DrawImage paints. Both setters check or decode the
 * input first, then store the bytes, and touch picture_ last. A refused frame therefore leaves the
 * earlier picture on display.
 */
#include "recorder/app/CQGdiplusImageElement.h"

#include <cstring>
#include <vector>

#include "platform/gui/image_utilities.h"
#include "platform/gui/painter_canvas.h"

namespace {

// Writes the lowest byte first, as BMP needs, whatever the byte order of the machine: 54 becomes
// 36 00 00 00 in hex.
void Put32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// "BM", file size, 0, offset 54; BITMAPINFOHEADER of 40 bytes, 32 bits.
void WriteBmpHeader(uint8_t* h, int32_t width, int32_t height, uint32_t pixelBytes) {
    std::memset(h, 0, CQGdiplusImageElement::kBmpHeaderBytes);
    h[0] = 'B';
    h[1] = 'M';
    Put32(h + 2, pixelBytes + CQGdiplusImageElement::kBmpHeaderBytes);
    Put32(h + 10, CQGdiplusImageElement::kBmpHeaderBytes);
    Put32(h + 14, 40);
    Put32(h + 18, static_cast<uint32_t>(width));
    Put32(h + 22, static_cast<uint32_t>(height));
    h[26] = 1;
    h[28] = 32;
    Put32(h + 34, pixelBytes);
}

}  // namespace

bool CQGdiplusImageElement::SetFromBitmap(const uint8_t* pixels, uint32_t length, uint32_t timeStampLow,
                                          uint32_t timeStampHigh, double epochTime, int32_t width, int32_t height) {
    // The side limit keeps the sizes within 32 bits: 16384 x 16384 x 4 is 1073741824 bytes, and
    // the header still fits on top.
    if (!pixels || width <= 0 || height <= 0 || width > 16384 || height > 16384) return false;
    const uint64_t n = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4;
    if (length < n) return false;
    std::vector<uint8_t> block(n + kBmpHeaderBytes);
    WriteBmpHeader(block.data(), width, height, static_cast<uint32_t>(n));
    std::memcpy(block.data() + kBmpHeaderBytes, pixels, n);
    if (!SetData(block.data(), static_cast<uint32_t>(block.size()), timeStampLow, timeStampHigh, epochTime, width,
                 height))
        return false;
    // A new image is allocated only when the size or format changes; frames of a steady size reuse
    // the memory.
    if (picture_.width() != width || picture_.height() != height || picture_.format() != QImage::Format_RGB32) {
        picture_ = QImage(width, height, QImage::Format_RGB32);
        if (picture_.isNull()) return false;
    }
    // Blue, green, red, unused is RGB32's byte order in memory.
    const size_t row = static_cast<size_t>(width) * 4;
    // scanLine detaches a shared image first, so a QImage copied earlier from Picture() keeps its
    // old pixels.
    for (int y = 0; y < height; ++y) std::memcpy(picture_.scanLine(y), pixels + y * row, row);
    return true;
}

bool CQGdiplusImageElement::SetFromJpeg(const uint8_t* data, uint32_t length, uint32_t timeStampLow,
                                        uint32_t timeStampHigh, double epochTime) {
    if (!data || length == 0) return false;
    // Decoding comes before SetData because it proves the data usable and supplies the width and
    // height to store.
    QImage decoded = plat::gui::LoadImageFromMemory(data, length);
    if (decoded.isNull()) return false;
    if (!SetData(data, length, timeStampLow, timeStampHigh, epochTime, decoded.width(), decoded.height()))
        return false;
    picture_ = std::move(decoded);
    return true;
}

bool CQGdiplusImageElement::DrawImage(plat::gui::Canvas& canvas, const plat::gui::Rect& rect) const {
    if (picture_.isNull()) return false;
    canvas.DrawImage(plat::gui::QtCanvasImage(picture_), rect);
    return true;
}
