#pragma once
#include <QImage>
#include <QRegion>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gui/canvas.h"

// Free functions over pictures in memory: regions cut from pictures, text
// drawing with the suite's parameter order, encoder lookup by MIME type,
// resampling of 24-bit rows and snapshot paths. They keep no state.
namespace plat::gui {

// Every pixel whose red, green and blue each lie within
// [transparent, transparent + tolerance] (saturating at 255) is outside; the
// rest, scanned row by row in runs, is the region.
QRegion BitmapToRegion(const QImage& image, QRgb transparent, QRgb tolerance);
// The region of the pixels that are not pure black once the picture is drawn
// on black. False (region unchanged) for a null picture.
bool CreateRegionFromImage(QRegion* region, const QImage& image);

// Text in a layout rectangle: bold face `fontName` (a sans-serif face stands
// in when missing) of fontSize pixels, alpha 255 - transparency, optionally
// over a black fill; alignments 0 near, 1 centre, 2 far.
void DrawTextWithGdiplus(Canvas& canvas, const std::string& text, int x, int y, int width, int height, int fontSize,
                         int transparency, bool fill, int horizontalAlign, int red, int green, int blue,
                         const std::string& fontName, int verticalAlign);

// The index of the encoder for a MIME type ("image/bmp", "image/jpeg",
// "image/png"), compared exactly; -1 when none matches.
int GetImageEncoderIndex(const std::string& mime);

// Resamples 24-bit rows (each padded to 4 bytes) to a new size with linear
// weights. Empty when one side grows while the other shrinks or a size is 0.
std::vector<uint8_t> ResizeDib24(const uint8_t* source, int width, int height, int newWidth, int newHeight);

// folder/YYYY/MM/DD/HH/<minute / 5>/name/<time with 6 decimals>.jpeg, in UTC;
// the folders are not created.
std::string SnapshotPath(const std::string& folder, double epochTime, const std::string& name);

}  // namespace plat::gui
