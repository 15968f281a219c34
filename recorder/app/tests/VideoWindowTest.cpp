/*
 * Checks how the video window places, draws, counts and drops frames. The two static layout
 * functions are tested with plain numbers, while the other tests build a window without a parent
 * and feed it frames whose times decide whether they count. Bgrx makes a frame of one colour and
 * CentreOf draws the window into an image and reads one pixel back, so that a test compares a
 * colour instead of a whole picture.
 */
#include <gtest/gtest.h>

#include <QPainter>
#include <vector>

#include "platform/gui/image_utilities.h"
#include "platform/gui/painter_canvas.h"
#include "platform/gui/recording_canvas.h"
#include "recorder/app/VideoDisplayWindow.h"
#include "recorder/app/tests/GuiTestApp.h"

namespace {

using plat::gui::Rect;

// A window wider than high gives the picture its full height, any other its full width, and the
// second side follows the picture's shape. For 300x400 and 640x480 the height is 300 * 480 / 640 =
// 225 and the top (400 - 225) / 2 = 87, rounded down. In the last two rows the second side would
// be under one pixel (300 * 1 / 480), and the whole window is expected instead.
TEST(VideoWindow, ScaleToFitPicksTheSideByTheWindowShape) {
    struct Case {
        int W, H, w, h;
        Rect rect;
    } cases[] = {
        {400, 300, 640, 480, {0, 0, 400, 300}},
        {300, 400, 640, 480, {0, 87, 300, 225}},
        {320, 240, 320, 240, {0, 0, 320, 240}},
        {500, 240, 320, 240, {90, 0, 320, 240}},
        {400, 300, 1600, 300, {-600, 0, 1600, 300}},  // wider than the window: centred and clipped
        {400, 300, 1, 480, {0, 0, 400, 300}},
        {1, 300, 640, 480, {0, 0, 1, 300}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VideoDisplayWindow::ScaleToFit(c.W, c.H, c.w, c.h), c.rect) << c.W << "x" << c.H << " " << c.w;
}

TEST(VideoWindow, OverlayBandsForTheSwitches) {
    // A height of 46 gives three bands of 46 / 3 = 15 rows, starting at 194, 209 and 224.
    const Rect strip{0, 194, 320, 46};
    auto lines = VideoDisplayWindow::OverlayLines(strip, true, true, 1.5, 2.25, 3.125);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "Live TS: 1.500");
    EXPECT_EQ(lines[0].band, (Rect{0, 194, 320, 15}));
    EXPECT_EQ(lines[1].text, "Audio TS: 2.250");
    EXPECT_EQ(lines[2].text, "Video TS: 3.125");
    EXPECT_EQ(lines[2].band, (Rect{0, 224, 320, 15}));
    // The first switch governs both the Live and the Audio line. Without them the Video line moves
    // up from 224 to 209, and a time of 0 is still printed.
    lines = VideoDisplayWindow::OverlayLines(strip, false, true, 1.5, 2.25, 0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "Video TS: 0.000");
    EXPECT_EQ(lines[0].band, (Rect{0, 209, 320, 15}));  // the second band; the first stays empty
    EXPECT_TRUE(VideoDisplayWindow::OverlayLines(strip, false, false, 1, 2, 3).empty());
}

// Pixels are four bytes in the order blue, green, red, unused, so rows need no padding. With one
// colour throughout, it makes no difference whether the rows are read from the top or the bottom.
std::vector<uint8_t> Bgrx(int w, int h, QColor c) {
    std::vector<uint8_t> p(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < p.size(); i += 4) {
        p[i] = static_cast<uint8_t>(c.blue());
        p[i + 1] = static_cast<uint8_t>(c.green());
        p[i + 2] = static_cast<uint8_t>(c.red());
        p[i + 3] = 0;
    }
    return p;
}

// The image starts with undefined contents, so the pixel read must have been painted by DrawAll,
// black included. It is taken at a third of the height, (160, 80) for a 320x240 window.
QColor CentreOf(VideoDisplayWindow& window) {
    QImage image(window.size(), QImage::Format_RGB32);
    QPainter painter(&image);
    plat::gui::PainterCanvas canvas(&painter);
    window.DrawAll(canvas, {0, 0, image.width(), image.height()}, 0);
    painter.end();
    return image.pixelColor(image.width() / 2, image.height() / 3);
}

TEST(VideoWindow, BitmapAndJpegFramesAreDrawnAndRepeatsIgnored) {
    // Qt needs its application object before a widget is constructed, so this call stays ahead of
    // the window.
    GuiTestApp();
    VideoDisplayWindow window(nullptr);
    window.resize(320, 240);
    EXPECT_EQ(CentreOf(window), QColor(0, 0, 0));  // black until the first frame

    const BITMAPINFOHEADER info = MakeBitmapInfoHeader(0, 64, 48, 32);
    auto red = Bgrx(64, 48, QColor(220, 20, 20));
    window.SetLiveBitmapImage(red.data(), static_cast<uint32_t>(red.size()), 100.0, info);
    EXPECT_EQ(window.FramesShown(), 1u);
    EXPECT_EQ(CentreOf(window), QColor(220, 20, 20));
    // The same time again: nothing changes.
    auto blue = Bgrx(64, 48, QColor(20, 20, 220));
    window.SetLiveBitmapImage(blue.data(), static_cast<uint32_t>(blue.size()), 100.0, info);
    EXPECT_EQ(window.FramesShown(), 1u);
    EXPECT_EQ(CentreOf(window), QColor(220, 20, 20));
    // Too few bytes for the size: the previous frame stays.
    window.SetLiveBitmapImage(blue.data(), 100, 101.0, info);
    EXPECT_EQ(CentreOf(window), QColor(220, 20, 20));

    // Red and blue apart, so swapped channels show.
    QImage green(160, 120, QImage::Format_RGB32);
    green.fill(QColor(30, 200, 90));
    plat::gui::ImageEncoder jpegEncoder;
    ASSERT_GE(plat::gui::GetImageEncoderClsid("image/jpeg", &jpegEncoder), 0);
    const auto jpeg = plat::gui::EncodeImageToMemory(green, jpegEncoder, 90);
    ASSERT_FALSE(jpeg.empty());
    window.SetLiveJpegImage(jpeg.data(), static_cast<uint32_t>(jpeg.size()), 102.0);
    // The count goes from 1 to 2 here, which also shows that the short bitmap at 101.0 was not
    // counted.
    EXPECT_EQ(window.FramesShown(), 2u);
    EXPECT_DOUBLE_EQ(window.GetCurrentFrameTime(), 102.0);
    const QColor drawn = CentreOf(window);
    // JPEG is lossy, so the colours are compared within 6 steps, unlike the exact bitmap checks
    // above.
    EXPECT_NEAR(drawn.green(), 200, 6);
    EXPECT_NEAR(drawn.red(), 30, 6);
    EXPECT_NEAR(drawn.blue(), 90, 6);
    // Bytes that are not a JPEG image leave the picture.
    const std::vector<uint8_t> junk(500, 0x5A);
    window.SetLiveJpegImage(junk.data(), static_cast<uint32_t>(junk.size()), 103.0);
    EXPECT_EQ(window.FramesShown(), 2u);
    EXPECT_NEAR(CentreOf(window).green(), 200, 6);
}

TEST(VideoWindow, DrawLogCountsDownToZero) {
    GuiTestApp();
    VideoDisplayWindow window(nullptr);
    window.resize(320, 240);
    EXPECT_EQ(window.DrawLogCountdown(), 3);
    const BITMAPINFOHEADER info = MakeBitmapInfoHeader(0, 8, 8, 32);
    auto p = Bgrx(8, 8, Qt::white);
    window.SetLiveBitmapImage(p.data(), static_cast<uint32_t>(p.size()), 1.0, info);
    EXPECT_EQ(window.DrawLogCountdown(), 2);
    plat::gui::RecordingCanvas canvas;
    window.DrawAll(canvas, {0, 0, 320, 240}, 0);
    EXPECT_EQ(window.DrawLogCountdown(), 1);
    // The first of these five draws uses up the last count; the other four must leave it at 0
    // instead of going negative.
    for (int i = 0; i < 5; ++i) window.DrawAll(canvas, {0, 0, 320, 240}, 0);
    EXPECT_EQ(window.DrawLogCountdown(), 0);
}

TEST(VideoWindow, SinkTakesAtMostOneFrameEveryTwentiethOfASecond) {
    GuiTestApp();
    VideoDisplayWindow window(nullptr);
    const BITMAPINFOHEADER info = MakeBitmapInfoHeader(0, 8, 8, 32);
    auto p = Bgrx(8, 8, Qt::white);
    // The gap is measured from the last frame taken, not the last one offered: 10.05 comes only
    // 0.01 after 10.04 but 0.05 after 10.0, so it is taken, and 10.07 is then too early.
    for (double t : {10.0, 10.01, 10.04, 10.05, 10.07, 10.2})
        window.DisplayCapturedImage(p.data(), static_cast<uint32_t>(p.size()), t, info);
    EXPECT_EQ(window.FramesShown(), 3u);  // 10.0, 10.05, 10.2
}

}  // namespace
