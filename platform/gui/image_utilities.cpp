/*
 * Turns pictures into window regions, draws text, and encodes, decodes, resizes and saves images.
 * Both region functions share one row scanner and differ in the test that decides whether a pixel
 * is in. Saving a snapshot chains the other helpers: find the encoder, encode to memory, build the
 * path from the time, then write the file. Failures come back as an empty or false result, with
 * the reason in why where a function takes one.
 */
#include "platform/gui/image_utilities.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <limits>
#include <utility>

#include "platform/fmt/c_format.h"
#include "platform/fs/fs.h"

namespace plat::gui {

namespace {

// The region of the pixels `inside` says are in, row by row, made in one
// pass rather than by a union per rectangle. Runs of a row become rectangles
// one pixel high; a row with the same runs as the row above lengthens that
// band instead. The rectangles are in the banded order a region keeps (by
// row, then left to right, none touching), so they are set as they are.
template <typename Inside>
QRegion RegionOfRows(const QImage& pixels, Inside inside) {
    std::vector<QRect> rects;
    // Runs are half-open pairs: pixels 2 to 11 are stored as (2, 12).
    std::vector<std::pair<int, int>> runs, above;
    size_t band = 0;  // where the band of the row above starts in rects
    const int width = pixels.width();
    for (int y = 0; y < pixels.height(); ++y) {
        // Reading a row as QRgb needs four bytes per pixel, so callers pass 32-bit formats only.
        const auto* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        runs.clear();
        int x = 0;
        while (x < width) {
            while (x < width && !inside(row[x])) ++x;
            const int start = x;
            while (x < width && inside(row[x])) ++x;
            if (x > start) runs.emplace_back(start, x);
        }
        // For a block at x 2 to 11 and y 3 to 6, row 3 adds a rectangle and rows 4 to 6 only move
        // its bottom, which ends as (2, 3, 10, 4).
        if (!runs.empty() && runs == above) {
            for (size_t i = band; i < rects.size(); ++i) rects[i].setBottom(y);
            continue;
        }
        // A blank row also comes here and leaves above empty, so equal runs on either side of it
        // stay separate rectangles.
        band = rects.size();
        for (const auto& [start, stop] : runs) rects.emplace_back(start, y, stop - start, 1);
        above.swap(runs);
    }
    QRegion region;
    if (!rects.empty()) region.setRects(rects.data(), static_cast<int>(rects.size()));
    return region;
}

}  // namespace

// Returns the pixels that are not transparent. The transparent colour is the lower bound of each
// channel and the tolerance extends it upwards only: 10 with tolerance 2 covers 10 to 12, while 9
// and 13 stay in the region.
QRegion BitmapToRegion(const QImage& image, QRgb transparent, QRgb tolerance) {
    if (image.isNull()) return QRegion();
    const QImage pixels = image.convertToFormat(QImage::Format_RGB32);
    auto high = [](int base, int extra) { return std::min(255, base + extra); };
    const int rLow = qRed(transparent), gLow = qGreen(transparent), bLow = qBlue(transparent);
    const int rHigh = high(rLow, qRed(tolerance)), gHigh = high(gLow, qGreen(tolerance)),
              bHigh = high(bLow, qBlue(tolerance));
    return RegionOfRows(pixels, [&](QRgb p) {
        return !(qRed(p) >= rLow && qRed(p) <= rHigh && qGreen(p) >= gLow && qGreen(p) <= gHigh &&
                 qBlue(p) >= bLow && qBlue(p) <= bHigh);
    });
}

// False means a null region pointer, a null image or a failed conversion. An image that is black
// all over succeeds with an empty region.
bool CreateRegionFromImage(QRegion* region, const QImage& image) {
    if (!region || image.isNull()) return false;
    // Drawn on black, a pixel keeps its premultiplied colour: it stays black
    // (outside) when it is transparent, black, or too faint to show.
    const QImage::Format format = image.format();
    // Premultiplied pixel by pixel, which saves a converted copy. Red 100 at alpha 1 comes to 0
    // and is therefore outside.
    if (format == QImage::Format_ARGB32) {
        *region = RegionOfRows(image, [](QRgb p) { return (qPremultiply(p) & 0x00FFFFFFu) != 0; });
        return true;
    }
    // The mask drops the top byte, so RGB32 can be tested directly like premultiplied pixels.
    const bool direct = format == QImage::Format_ARGB32_Premultiplied || format == QImage::Format_RGB32;
    const QImage pixels = direct ? image : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (pixels.isNull()) return false;
    *region = RegionOfRows(pixels, [](QRgb p) { return (p & 0x00FFFFFFu) != 0; });
    return true;
}

void DrawTextWithGdiplus(Canvas& canvas, const std::string& text, int x, int y, int width, int height, int fontSize,
                         int transparency, bool fill, int horizontalAlign, int red, int green, int blue,
                         const std::string& fontName, int verticalAlign) {
    // Transparency runs opposite to alpha: 0 is opaque and 50 gives 205. Values beyond either end
    // are limited.
    const auto alpha = static_cast<uint8_t>(std::clamp(255 - transparency, 0, 255));
    if (fill) canvas.FillRect({x, y, width, height}, {alpha, 0, 0, 0});
    TextStyle style;
    style.family = fontName;
    style.pixelSize = fontSize;
    style.bold = true;
    style.color = {alpha, static_cast<uint8_t>(red), static_cast<uint8_t>(green), static_cast<uint8_t>(blue)};
    // The numbers 0 to 2 are cast straight to Align, so the order of its values matters here.
    style.horizontal = static_cast<Align>(std::clamp(horizontalAlign, 0, 2));
    style.vertical = static_cast<Align>(std::clamp(verticalAlign, 0, 2));
    canvas.DrawText(text, {x, y, width, height}, style);
}

std::vector<ImageEncoder> ImageEncoders() {
    std::vector<ImageEncoder> encoders;
    for (const QByteArray& mime : QImageWriter::supportedMimeTypes()) {
        const QList<QByteArray> formats = QImageWriter::imageFormatsForMimeType(mime);
        // A type without a format name could not be handed to a writer, so it is left out and the
        // indexes count usable encoders only.
        if (formats.isEmpty()) continue;
        encoders.push_back({mime.toStdString(), formats.front().toStdString()});
    }
    return encoders;
}

// The type must match exactly, including case. The result is the position in ImageEncoders(), or
// -1 with encoder left as it was.
int GetImageEncoderClsid(const std::string& mime, ImageEncoder* encoder) {
    const std::vector<ImageEncoder> encoders = ImageEncoders();
    for (size_t i = 0; i < encoders.size(); ++i) {
        if (encoders[i].mimeType != mime) continue;
        if (encoder) *encoder = encoders[i];
        return static_cast<int>(i);
    }
    return -1;
}

// A width or height of 0 or less keeps the picture's own, without preserving proportions: 200 x
// 100 with width 50 and height 0 becomes 50 x 100. A quality of 0 or less leaves the writer's
// default.
std::vector<uint8_t> EncodeImageToMemory(const QImage& image, const ImageEncoder& encoder, int quality, int width,
                                         int height, std::string* why) {
    auto fail = [why](std::string reason) {
        if (why) *why = std::move(reason);
        return std::vector<uint8_t>();
    };
    if (image.isNull()) return fail("no picture");
    if (encoder.format.empty()) return fail("no encoder");
    // Points at the caller's image unless a resize is needed, so the common case makes no copy;
    // resized is declared out here to stay alive until the write.
    const QImage* source = &image;
    QImage resized;
    if ((width > 0 && width != image.width()) || (height > 0 && height != image.height())) {
        resized = QImage(width > 0 ? width : image.width(), height > 0 ? height : image.height(),
                         QImage::Format_ARGB32);
        if (resized.isNull()) return fail("out of memory");
        // A new QImage holds undefined pixels, and a see-through picture drawn over them would let
        // them show.
        resized.fill(Qt::transparent);
        QPainter painter(&resized);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(resized.rect(), image);
        painter.end();
        source = &resized;
    }
    QByteArray encoded;
    QBuffer device(&encoded);
    device.open(QIODevice::WriteOnly);
    QImageWriter writer(&device, QByteArray::fromStdString(encoder.format));
    if (quality > 0) writer.setQuality(std::clamp(quality, 1, 100));
    if (!writer.write(*source) || encoded.isEmpty())
        return fail("the " + encoder.mimeType + " encoder failed: " + writer.errorString().toStdString());
    return std::vector<uint8_t>(encoded.begin(), encoded.end());
}

QImage LoadImageFromMemory(const uint8_t* bytes, size_t size, std::string* why) {
    if (!bytes || size == 0) {
        if (why) *why = "no picture bytes";
        return QImage();
    }
    // The length is passed on as an int below, so a larger size would be cut.
    if (size > static_cast<size_t>(std::numeric_limits<int>::max())) {
        if (why) *why = "too many bytes for a picture";
        return QImage();
    }
    // The bytes are wrapped, not copied, so they must stay valid until the read is done; the
    // decoded image has its own pixels.
    const QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), static_cast<int>(size));
    QBuffer device;
    device.setData(data);
    device.open(QIODevice::ReadOnly);
    QImageReader reader(&device);
    QImage image = reader.read();
    if (image.isNull()) {
        if (why) *why = "not a picture: " + reader.errorString().toStdString();
        return QImage();
    }
    return image;
}

int GetImageBitsPerPixel(const QImage& image) { return image.isNull() ? 0 : image.depth(); }

// Bilinear resize of 24-bit rows padded to 4 bytes, with corner pixels mapped onto corners. The
// source must hold the padded row length times height bytes. Invalid sizes give an empty result.
std::vector<uint8_t> ResizeDib24(const uint8_t* source, int width, int height, int newWidth, int newHeight) {
    if (!source || width <= 0 || height <= 0 || newWidth <= 0 || newHeight <= 0) return {};
    // Growing one way while shrinking the other is refused: 2 x 2 to 3 x 1 fails, but 2 x 2 to 3 x
    // 2 is accepted.
    if ((newWidth > width && newHeight < height) || (newWidth < width && newHeight > height)) return {};
    // Rounds up to a multiple of 4: two pixels take 6 bytes in a row of 8, three take 9 in a row
    // of 12.
    const int inStride = (width * 3 + 3) & ~3;
    const int outStride = (newWidth * 3 + 3) & ~3;
    std::vector<uint8_t> out(static_cast<size_t>(outStride) * newHeight, 0);
    // 12-bit fixed point: 4096 is 1.0.
    auto position = [](int i, int from, int to) -> int64_t {
        // A single output row or column takes the first source one; the division below would
        // otherwise be by zero.
        if (to <= 1) return 0;
        // From 2 to 3 pixels, position 1 becomes 1 * 1 * 4096 / 2 = 2048, halfway between the two.
        // Widening first keeps the product from overflowing an int.
        return static_cast<int64_t>(i) * (from - 1) * 4096 / (to - 1);
    };
    for (int y = 0; y < newHeight; ++y) {
        const int64_t fy = position(y, height, newHeight);
        // On the last row the neighbour would lie past the end, so it is held at height - 1.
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
                // Two weightings of 12 bits leave 24 to shift out, and 1 << 23 is the half that
                // rounds. Corners 0, 90, 90 and 180 with both weights 2048 give 90.
                const int64_t value = (top * (4096 - wy) + bottom * wy + (1 << 23)) >> 24;
                out[static_cast<size_t>(y) * outStride + x * 3 + c] = static_cast<uint8_t>(std::clamp<int64_t>(value, 0, 255));
            }
        }
    }
    return out;
}

QImage ResizeBitmap(const QImage& image, int newWidth, int newHeight) {
    if (image.isNull()) return QImage();
    // RGB888 rows are padded to 4 bytes, as 24-bit DIB rows are.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    // ResizeDib24 works out the row length itself, so an image whose rows are laid out differently
    // would be read askew.
    if (rgb.bytesPerLine() != ((rgb.width() * 3 + 3) & ~3)) return QImage();
    const std::vector<uint8_t> pixels = ResizeDib24(rgb.constBits(), rgb.width(), rgb.height(), newWidth, newHeight);
    if (pixels.empty()) return QImage();
    QImage out(newWidth, newHeight, QImage::Format_RGB888);
    if (out.isNull()) return QImage();
    const size_t stride = static_cast<size_t>((newWidth * 3 + 3) & ~3);
    // Copied row by row because the QImage sets its own row length; the padding is not carried
    // over.
    for (int y = 0; y < newHeight; ++y)
        std::memcpy(out.scanLine(y), pixels.data() + y * stride, static_cast<size_t>(newWidth) * 3);
    return out;
}

std::string SnapshotPath(const std::string& folder, double epochTime, const std::string& name) {
    // The cast drops the fraction, which survives in the file name only. The folders are in UTC,
    // so they do not shift with the local time zone.
    const std::time_t seconds = static_cast<std::time_t>(epochTime);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    // tm_min / 5 gives slots 0 to 11: minutes 45 to 49 share folder 09.
    return plat::Format("%s/%.4d/%.2d/%.2d/%.2d/%.2d/%s/%.6f.jpeg", folder.c_str(), parts.tm_year + 1900,
                        parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min / 5, name.c_str(), epochTime);
}

bool SaveJpegSnapshot(const QImage& image, const std::string& folder, double epochTime, const std::string& name,
                      const std::string& format, std::string* why) {
    ImageEncoder encoder;
    if (GetImageEncoderClsid("image/" + format, &encoder) < 0) {
        if (why) *why = "no encoder for image/" + format;
        return false;
    }
    // Zeros keep the default quality and the picture's own size; on failure the encoder step has
    // already filled why.
    const std::vector<uint8_t> bytes = EncodeImageToMemory(image, encoder, 0, 0, 0, why);
    if (bytes.empty()) return false;
    const std::string path = SnapshotPath(folder, epochTime, name);
    if (!plat::fs::ReplaceFileAtomically(path, bytes.data(), bytes.size())) {
        if (why) *why = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace plat::gui
