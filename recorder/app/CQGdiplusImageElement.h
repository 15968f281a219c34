#pragma once
#include <QImage>
#include <cstdint>

#include "platform/gui/canvas.h"
#include "CommonLibrary/frames/CQJpegElement.h"

// The live display's current frame: its bytes (a BMP image of 32-bit pixels
// for bitmap frames, the JPEG image for JPEG frames) as a CQJpegElement, and
// the picture that is drawn. A bitmap frame of the same size refreshes the
// picture in place; a JPEG frame is decoded into it. A frame that cannot be
// stored or decoded leaves the previous picture. Not locked: the owner holds
// its frame lock around every call.
class CQGdiplusImageElement : public CQJpegElement {
public:
    static constexpr uint32_t kBmpHeaderBytes = 54;

    // pixels: width x height 32-bit pixels (blue, green, red, unused), rows
    // top to bottom; length at least width x height x 4.
    bool SetFromBitmap(const uint8_t* pixels, uint32_t length, uint32_t timeStampLow, uint32_t timeStampHigh,
                       double epochTime, int32_t width, int32_t height);
    bool SetFromJpeg(const uint8_t* data, uint32_t length, uint32_t timeStampLow, uint32_t timeStampHigh,
                     double epochTime);
    // Draws the picture stretched into the rectangle; false without one.
    bool DrawImage(plat::gui::Canvas& canvas, const plat::gui::Rect& rect) const;
    const QImage& Picture() const { return picture_; }

private:
    QImage picture_;
};
