/*
 * Pins down the image helpers with pictures small enough to work out by hand. Regions are compared
 * with exact rectangles, drawing is checked first as recorded calls and then as real pixels, and
 * the resizer is fed raw padded bytes. The encoder and path tests compare plain return values.
 */
#include <gtest/gtest.h>

#include <QPainter>

#include "platform/gui/controls/image_utilities.h"
#include "platform/gui/controls/tests/test_app.h"
#include "platform/gui/painter_canvas.h"
#include "platform/gui/recording_canvas.h"

namespace {

using namespace plat::gui;

TEST(ImageUtilities, RegionExcludesABlackBorder) {
    TestApp();  // bitmaps need the GUI application
    QImage image(20, 10, QImage::Format_ARGB32);
    image.fill(Qt::black);
    // The painter is a temporary, so painting has ended before the image is read below.
    QPainter(&image).fillRect(QRect(2, 3, 10, 4), QColor(200, 100, 50));
    QRegion region;
    ASSERT_TRUE(CreateRegionFromImage(&region, image));
    EXPECT_EQ(region, QRegion(QRect(2, 3, 10, 4)));

    QImage black(8, 8, QImage::Format_RGB32);
    black.fill(Qt::black);
    ASSERT_TRUE(CreateRegionFromImage(&region, black));
    EXPECT_TRUE(region.isEmpty());
    // A null image is a failure, unlike the all-black one above, which succeeds with an empty
    // region.
    EXPECT_FALSE(CreateRegionFromImage(&region, QImage()));
}

TEST(ImageUtilities, BitmapToRegionHonoursTheTolerance) {
    QImage image(4, 1, QImage::Format_RGB32);
    image.setPixel(0, 0, qRgb(10, 10, 10));
    image.setPixel(1, 0, qRgb(12, 10, 10));
    image.setPixel(2, 0, qRgb(13, 10, 10));
    image.setPixel(3, 0, qRgb(250, 250, 250));
    EXPECT_EQ(BitmapToRegion(image, qRgb(10, 10, 10), qRgb(0, 0, 0)), QRegion(QRect(1, 0, 3, 1)));
    // A red tolerance of 2 makes 10 to 12 transparent, so pixel 1 drops out as well while pixel 2,
    // with red 13, stays in.
    EXPECT_EQ(BitmapToRegion(image, qRgb(10, 10, 10), qRgb(2, 0, 0)), QRegion(QRect(2, 0, 2, 1)));
    // Saturating: white within 250 + 10.
    EXPECT_EQ(BitmapToRegion(image, qRgb(250, 250, 250), qRgb(10, 10, 10)), QRegion(QRect(0, 0, 3, 1)));
}

TEST(ImageUtilities, EncoderLookupIsExact) {
    EXPECT_GE(GetImageEncoderIndex("image/jpeg"), 0);
    EXPECT_GE(GetImageEncoderIndex("image/bmp"), 0);
    EXPECT_EQ(GetImageEncoderIndex("IMAGE/JPEG"), -1);
    // Qt can read GIF but has no writer for it, so no encoder is listed.
    EXPECT_EQ(GetImageEncoderIndex("image/gif"), -1);
}

TEST(ImageUtilities, DrawTextMapsItsArguments) {
    RecordingCanvas canvas;
    // A transparency of 50 becomes alpha 255 - 50 = 205 for both the black backing and the text;
    // the alignments 1 and 2 arrive as Center and Far.
    DrawTextWithGdiplus(canvas, "Live", 1, 2, 30, 40, 16, 50, true, 1, 10, 20, 30, "No Such Face", 2);
    ASSERT_EQ(canvas.calls.size(), 2u);
    EXPECT_EQ(canvas.calls[0].op, "fill");
    EXPECT_EQ(canvas.calls[0].color, (Argb{205, 0, 0, 0}));
    EXPECT_EQ(canvas.calls[1].rect, (Rect{1, 2, 30, 40}));
    EXPECT_EQ(canvas.calls[1].color, (Argb{205, 10, 20, 30}));
    EXPECT_EQ(canvas.calls[1].style.horizontal, Align::Center);
    EXPECT_EQ(canvas.calls[1].style.vertical, Align::Far);
    EXPECT_EQ(canvas.calls[1].style.pixelSize, 16);

    // A face that is not installed still draws the text.
    TestApp();
    QImage image(200, 40, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        PainterCanvas qt(&painter);
        DrawTextWithGdiplus(qt, "Readable", 0, 0, 200, 40, 20, 0, false, 0, 0, 0, 0, "No Such Face", 0);
    }
    int dark = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x) dark += qGray(image.pixel(x, y)) < 128;
    EXPECT_GT(dark, 50);
}

TEST(ImageUtilities, ResizeDib24) {
    // 2 x 2, rows padded to 8 bytes.
    const uint8_t source[16] = {0, 0, 0, 90, 90, 90, 0, 0, 90, 90, 90, 180, 180, 180, 0, 0};
    auto same = ResizeDib24(source, 2, 2, 2, 2);
    ASSERT_EQ(same.size(), 16u);
    // Byte 3 starts the second pixel of row 0; byte 11 is the same pixel of row 1, 8 + 3.
    EXPECT_EQ(same[3], 90);
    EXPECT_EQ(same[11], 180);
    auto up = ResizeDib24(source, 2, 2, 3, 3);
    ASSERT_EQ(up.size(), 36u);  // rows of 9 padded to 12
    EXPECT_EQ(up[12 + 3], 90);  // centre: mean of the four corners
    EXPECT_TRUE(ResizeDib24(source, 2, 2, 3, 1).empty());
    EXPECT_TRUE(ResizeDib24(source, 2, 2, 0, 2).empty());
}

// The last number folder counts five-minute slots, not minutes: 47 / 5 = 9 gives "09". The file
// name keeps the fraction of the second.
TEST(ImageUtilities, SnapshotPathByTimeInFiveMinuteFolders) {
    // 2026-12-14 13:47:09.25 UTC
    EXPECT_EQ(SnapshotPath("/snap", 1797256029.25, "cam"), "/snap/2026/12/14/13/09/cam/1797256029.250000.jpeg");
}

}  // namespace
