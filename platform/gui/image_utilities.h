#pragma once
#include <QImage>
#include <QRegion>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gui/canvas.h"

// Free functions over pictures in memory, the one set the programs' windows
// use: regions cut from pictures, text drawing with the suite's parameter
// order, the encoder lookup by MIME type, encoding and decoding through
// memory with Qt's image codecs, resampling and snapshot files. They keep no
// state; any thread may call them (the regions and the text need the GUI
// application, as Qt's bitmaps do).
namespace plat::gui {

// Every pixel whose red, green and blue each lie within
// [transparent, transparent + tolerance] (saturating at 255) is outside; the
// rest, scanned row by row in runs, is the region.
QRegion BitmapToRegion(const QImage& image, QRgb transparent, QRgb tolerance);
// The region of the pixels that are not pure black once the picture is drawn
// on black: black and fully transparent pixels are outside. False (region
// unchanged) for a null picture.
bool CreateRegionFromImage(QRegion* region, const QImage& image);

// Text in a layout rectangle: bold face `fontName` (a sans-serif face stands
// in when missing) of fontSize pixels, alpha 255 - transparency, optionally
// over a black fill; alignments 0 near, 1 centre, 2 far.
void DrawTextWithGdiplus(Canvas& canvas, const std::string& text, int x, int y, int width, int height, int fontSize,
                         int transparency, bool fill, int horizontalAlign, int red, int green, int blue,
                         const std::string& fontName, int verticalAlign);

// One installed image encoder: its MIME type and the format name Qt's
// writers know it by.
struct ImageEncoder {
    std::string mimeType;
    std::string format;
};
// The encoders Qt can write with on this machine, in a fixed order.
std::vector<ImageEncoder> ImageEncoders();
// The index of the encoder whose MIME type equals mime exactly (letter case
// included), copying it to encoder when given; -1 when none matches.
int GetImageEncoderClsid(const std::string& mime, ImageEncoder* encoder);

// The picture encoded with the encoder at quality 1..100 (0: the encoder's
// default), drawn first into a 32-bit ARGB picture of width x height when
// its size differs (0 keeps the size). Empty, with the reason in why, when
// there is no picture, no such encoder or the encoder fails.
std::vector<uint8_t> EncodeImageToMemory(const QImage& image, const ImageEncoder& encoder, int quality,
                                         int width = 0, int height = 0, std::string* why = nullptr);
// Any picture Qt reads (JPEG, PNG, BMP ...) from bytes; a null image, with
// the reason in why, for no bytes or bytes that are not a whole picture.
QImage LoadImageFromMemory(const uint8_t* bytes, size_t size, std::string* why = nullptr);
// Bits per pixel of the picture's format; 0 without a picture.
int GetImageBitsPerPixel(const QImage& image);

// Resamples 24-bit rows (each padded to 4 bytes) to a new size with linear
// weights. Empty when one side grows while the other shrinks or a size is 0.
std::vector<uint8_t> ResizeDib24(const uint8_t* source, int width, int height, int newWidth, int newHeight);
// The picture resampled so (24-bit); a null image where ResizeDib24 refuses.
QImage ResizeBitmap(const QImage& image, int newWidth, int newHeight);

// folder/YYYY/MM/DD/HH/<minute / 5>/name/<time with 6 decimals>.jpeg, in UTC;
// the folders are not created.
std::string SnapshotPath(const std::string& folder, double epochTime, const std::string& name);
// Writes the picture to SnapshotPath with the encoder of "image/" + format;
// false, with the reason in why, when the folder is missing or the encoder
// is unknown or fails.
bool SaveJpegSnapshot(const QImage& image, const std::string& folder, double epochTime, const std::string& name,
                      const std::string& format = "jpeg", std::string* why = nullptr);

}  // namespace plat::gui
