/*
 * Cuts regions out of pictures, draws styled text, looks up encoders, resamples 24-bit rows and
 * builds snapshot paths. The functions do not call each other and need no order of calls. Input
 * that a function rejects gives an empty result, false or -1, not an exception.
 */
#include "platform/gui/controls/image_utilities.h"

#include <algorithm>
#include <ctime>

#include "platform/fmt/c_format.h"
#include "platform/gui/window_shape.h"

namespace plat::gui {

QRegion BitmapToRegion(const QImage& image, QRgb transparent, QRgb tolerance) {
    if (image.isNull()) return QRegion();
    // Four bytes per pixel whatever the source format, so that a row can be read as QRgb values.
    const QImage pixels = image.convertToFormat(QImage::Format_RGB32);
    // The tolerance reaches upwards only: a base of 100 with tolerance 10 matches 100 to 110, and
    // a base of 250 matches 250 to 255.
    auto high = [](int base, int extra) { return std::min(255, base + extra); };
    const int rLow = qRed(transparent), gLow = qGreen(transparent), bLow = qBlue(transparent);
    const int rHigh = high(rLow, qRed(tolerance)), gHigh = high(gLow, qGreen(tolerance)),
              bHigh = high(bLow, qBlue(tolerance));
    QRegion region;
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        int x = 0;
        while (x < pixels.width()) {
            auto clear = [&](int i) {
                const QRgb p = row[i];
                return qRed(p) >= rLow && qRed(p) <= rHigh && qGreen(p) >= gLow && qGreen(p) <= gHigh &&
                       qBlue(p) >= bLow && qBlue(p) <= bHigh;
            };
            while (x < pixels.width() && clear(x)) ++x;
            // One run of opaque pixels: in a row clear, solid, solid, clear, start is 1 and x
            // stops at 3, which adds a rectangle 2 wide. When clear pixels end the row, x equals
            // start and nothing is added.
            const int start = x;
            while (x < pixels.width() && !clear(x)) ++x;
            if (x > start) region += QRect(start, y, x - start, 1);
        }
    }
    return region;
}

bool CreateRegionFromImage(QRegion* region, const QImage& image) {
    if (!region || image.isNull()) return false;
    *region = RegionFromImage(image);
    return true;
}

void DrawTextWithGdiplus(Canvas& canvas, const std::string& text, int x, int y, int width, int height, int fontSize,
                         int transparency, bool fill, int horizontalAlign, int red, int green, int blue,
                         const std::string& fontName, int verticalAlign) {
    // Transparency 55 gives alpha 200; values outside 0 to 255 are clamped. The black fill uses
    // the same alpha as the text.
    const auto alpha = static_cast<uint8_t>(std::clamp(255 - transparency, 0, 255));
    if (fill) canvas.FillRect({x, y, width, height}, {alpha, 0, 0, 0});
    TextStyle style;
    style.family = fontName;
    style.pixelSize = fontSize;
    style.bold = true;
    style.color = {alpha, static_cast<uint8_t>(red), static_cast<uint8_t>(green), static_cast<uint8_t>(blue)};
    // Relies on Align numbering its values near, centre, far from 0; a larger number counts as
    // far.
    style.horizontal = static_cast<Align>(std::clamp(horizontalAlign, 0, 2));
    style.vertical = static_cast<Align>(std::clamp(verticalAlign, 0, 2));
    canvas.DrawText(text, {x, y, width, height}, style);
}

int GetImageEncoderIndex(const std::string& mime) {
    static const char* const kEncoders[] = {"image/bmp", "image/jpeg", "image/png"};
    for (int i = 0; i < 3; ++i) {
        if (mime == kEncoders[i]) return i;
    }
    return -1;
}

std::vector<uint8_t> ResizeDib24(const uint8_t* source, int width, int height, int newWidth, int newHeight) {
    if (!source || width <= 0 || height <= 0 || newWidth <= 0 || newHeight <= 0) return {};
    // One side may stay the same: 100 x 50 to 200 x 50 is accepted, 100 x 50 to 200 x 40 is not.
    if ((newWidth > width && newHeight < height) || (newWidth < width && newHeight > height)) return {};
    // Rounds the row length up to a multiple of 4: 5 pixels are 15 bytes, stored in 16.
    const int inStride = (width * 3 + 3) & ~3;
    const int outStride = (newWidth * 3 + 3) & ~3;
    std::vector<uint8_t> out(static_cast<size_t>(outStride) * newHeight, 0);
    // 12-bit fixed point: 4096 is 1.0.
    auto position = [](int i, int from, int to) -> int64_t {
        // A single output row or column takes the first source one; this also avoids dividing by
        // zero below.
        if (to <= 1) return 0;
        // Maps first to first and last to last. From 3 to 5 samples, i = 1 gives 2048, halfway
        // between samples 0 and 1, and i = 4 gives 8192, exactly sample 2.
        return static_cast<int64_t>(i) * (from - 1) * 4096 / (to - 1);
    };
    for (int y = 0; y < newHeight; ++y) {
        const int64_t fy = position(y, height, newHeight);
        // The last output row lands on the last source row, where y0 + 1 would read past the end;
        // the weight wy is 0 there.
        const int y0 = static_cast<int>(fy >> 12), y1 = std::min(y0 + 1, height - 1);
        const int wy = static_cast<int>(fy & 4095);
        for (int x = 0; x < newWidth; ++x) {
            const int64_t fx = position(x, width, newWidth);
            const int x0 = static_cast<int>(fx >> 12), x1 = std::min(x0 + 1, width - 1);
            const int wx = static_cast<int>(fx & 4095);
            for (int c = 0; c < 3; ++c) {
                auto at = [&](int px, int py) { return source[static_cast<size_t>(py) * inStride + px * 3 + c]; };
                const int64_t top = at(x0, y0) * (4096 - wx) + at(x1, y0) * wx;
                const int64_t bottom = at(x0, y1) * (4096 - wx) + at(x1, y1) * wx;
                // Two weights of 12 bits each leave the sum scaled by 2^24; adding 2^23 first
                // rounds to nearest. For four samples of 10 the sum is 10 * 2^24, and the result
                // is 10 again.
                const int64_t value = (top * (4096 - wy) + bottom * wy + (1 << 23)) >> 24;
                out[static_cast<size_t>(y) * outStride + x * 3 + c] = static_cast<uint8_t>(std::clamp<int64_t>(value, 0, 255));
            }
        }
    }
    return out;
}

std::string SnapshotPath(const std::string& folder, double epochTime, const std::string& name) {
    const std::time_t seconds = static_cast<std::time_t>(epochTime);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    // The folders come from whole seconds, the file name from the full time: time 0.5 gives
    // folder/1970/01/01/00/00/name/0.500000.jpeg. Minute 37 falls in folder 07.
    return plat::Format("%s/%.4d/%.2d/%.2d/%.2d/%.2d/%s/%.6f.jpeg", folder.c_str(), parts.tm_year + 1900,
                        parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min / 5, name.c_str(), epochTime);
}

}  // namespace plat::gui
