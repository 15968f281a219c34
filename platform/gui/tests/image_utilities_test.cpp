/*
 * Checks the picture helpers: finding the visible region of a picture, loading, encoding and
 * decoding, resizing, drawing text and saving snapshots. Pictures built in memory by Filled or a
 * QPainter go to the function under test, and the result is compared with a known region, size or
 * colour, or with another way to the same answer, such as PaintedRegion or Qt's own reader. Tests
 * that call App() share one QApplication, made by the first of them and kept until the process
 * ends. Tests that write files make a temporary directory of their own.
 */
#include <gtest/gtest.h>

#include <QImageReader>

#include <QApplication>
#include <QPainter>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/gui/image_utilities.h"
#include "platform/gui/painter_canvas.h"
#include "platform/gui/window_shape.h"
#include "platform/gui/recording_canvas.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using namespace plat::gui;

// Regions and text need the GUI application (Qt's bitmaps and fonts).
void App() {
    // QApplication keeps a reference to argc and uses argv as long as it lives, so these must
    // outlast the call.
    static int argc = 1;
    static char name[] = "image_utilities_test";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance()) return;
    // The 0 leaves a platform already set in the environment alone. This has to come before the
    // constructor, which reads the variable.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    new QApplication(argc, argv);
}

// The fill also gives the pixels their first values: a QImage made from a size and a format starts
// uninitialised.
QImage Filled(int w, int h, QColor color, QImage::Format format = QImage::Format_ARGB32) {
    QImage image(w, h, format);
    image.fill(color);
    return image;
}

TEST(ImageUtilities, RegionFromPictures) {
    App();
    struct Case {
        const char* name;
        std::function<QImage()> picture;
        QRegion expected;
    };
    const Case cases[] = {
        {"a black border is outside",
         [] {
             QImage image = Filled(20, 10, Qt::black);
             // The painter is a temporary, so it has finished with the picture at the end of this
             // statement, before the return.
             QPainter(&image).fillRect(QRect(2, 3, 10, 4), QColor(200, 100, 50));
             return image;
         },
         QRegion(QRect(2, 3, 10, 4))},
        {"transparent areas are outside, half-transparent colour inside",
         [] {
             QImage image = Filled(12, 6, Qt::transparent);
             QPainter painter(&image);
             // Source mode stores the colour and its alpha as given instead of blending them with
             // what is there.
             painter.setCompositionMode(QPainter::CompositionMode_Source);
             painter.fillRect(QRect(4, 0, 8, 6), QColor(30, 160, 90));
             painter.fillRect(QRect(0, 5, 2, 1), QColor(200, 10, 10, 128));
             return image;
         },
         QRegion(QRect(4, 0, 8, 6)) + QRegion(QRect(0, 5, 2, 1))},
        {"nearly black is inside, pure black not",
         [] {
             QImage image = Filled(4, 2, Qt::black, QImage::Format_RGB32);
             // One step of red is the least a pixel can differ from black, and it has to count as
             // inside.
             image.setPixel(1, 1, qRgb(1, 0, 0));
             return image;
         },
         QRegion(QRect(1, 1, 1, 1))},
        {"an all-black picture gives an empty region", [] { return Filled(8, 8, Qt::black, QImage::Format_RGB32); },
         QRegion()},
    };
    for (const Case& c : cases) {
        // Starts as a square that no case expects, so a result added to the old region, or never
        // written, fails the comparison below.
        QRegion region(QRect(0, 0, 99, 99));
        ASSERT_TRUE(CreateRegionFromImage(&region, c.picture())) << c.name;
        // The exclusive or keeps the area that just one of the two covers. It is empty when both
        // cover the same pixels, however each is split into rectangles.
        EXPECT_TRUE((region ^ c.expected).isEmpty()) << c.name;
    }
    // No picture: refused, the region left as it was.
    QRegion kept(QRect(1, 2, 3, 4));
    EXPECT_FALSE(CreateRegionFromImage(&kept, QImage()));
    EXPECT_EQ(kept, QRegion(QRect(1, 2, 3, 4)));
}

// The region as the picture drawn on black shows it, found by painting and
// adding each row's runs one by one: slow and plain.
QRegion PaintedRegion(const QImage& image) {
    QImage onBlack(image.size(), QImage::Format_ARGB32);
    onBlack.fill(Qt::black);
    // Drawing blends each pixel over black, so a channel comes out near level * alpha / 255. Level
    // 200 at alpha 128 gives about 100 and is lit; level 1 at alpha 1 rounds to 0 and is not.
    QPainter(&onBlack).drawImage(0, 0, image);
    QRegion region;
    for (int y = 0; y < onBlack.height(); ++y) {
        // The header has no step because the inner loops move x: an unlit pixel is passed by the
        // first, a lit one by the second, so each round gets further.
        for (int x = 0; x < onBlack.width();) {
            // The mask drops the alpha byte, which is 255 on the opaque ground and would make
            // black count as lit.
            auto lit = [&](int i) { return (onBlack.pixel(i, y) & 0x00FFFFFFu) != 0; };
            while (x < onBlack.width() && !lit(x)) ++x;
            const int start = x;
            while (x < onBlack.width() && lit(x)) ++x;
            // A run goes from start up to, but not including, x. In a row of 5 with pixels 1 and 2
            // lit, the first round adds x 1, width 2; the second ends with start and x both 5 and
            // adds nothing.
            if (x > start) region += QRect(start, y, x - start, 1);
        }
    }
    return region;
}

// Sums the rectangles one by one, so a spot covered by two of them would count twice. Together
// with an empty exclusive or, equal sums show that nothing overlaps.
int Area(const QRegion& region) {
    int area = 0;
    for (const QRect& rect : region) area += rect.width() * rect.height();
    return area;
}

// Every alpha against every level of each colour, in the formats pictures
// come in, and a picture of shapes with rows that repeat: the region covers
// what the painted picture shows, with rectangles that do not overlap.
TEST(ImageUtilities, RegionIsWhatThePictureShowsOnBlack) {
    App();
    std::vector<std::pair<std::string, QImage>> pictures;
    // The shifts put the level into the red, green and blue byte of an ARGB32 pixel in turn.
    for (int shift : {16, 8, 0}) {
        QImage ramp(256, 256, QImage::Format_ARGB32);
        // x is the alpha and y the level: with shift 16, the pixel at (128, 255) is 0x80FF0000,
        // half-transparent full red.
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) ramp.setPixel(x, y, (uint32_t(x) << 24) | (uint32_t(y) << shift));
        pictures.emplace_back("alpha by level, shift " + std::to_string(shift), ramp);
    }
    QImage shapes(90, 60, QImage::Format_ARGB32);
    shapes.fill(Qt::transparent);
    {
        QPainter painter(&shapes);
        // Smoothed edges give the ellipse partly transparent pixels along its outline.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(40, 120, 200));
        painter.drawEllipse(QRect(5, 5, 50, 40));
        // Opaque black looks the same as the ground, so this part has to stay outside the region
        // although its alpha is 255.
        painter.fillRect(QRect(60, 10, 20, 30), QColor(0, 0, 0));
        // Over the black rectangle, 250 at alpha 90 blends to about 88, so this part is inside.
        painter.fillRect(QRect(62, 12, 8, 26), QColor(250, 250, 0, 90));
        painter.fillRect(QRect(0, 50, 90, 10), QColor(10, 200, 10));
    }
    pictures.emplace_back("shapes", shapes);
    // Loops over a copy, because emplace_back on pictures may move its elements and would
    // invalidate a loop over the list itself. The 4 pictures in 4 further formats make 20 in all.
    for (const auto& [name, picture] : std::vector(pictures)) {
        for (QImage::Format format : {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32,
                                      QImage::Format_RGB888, QImage::Format_ARGB4444_Premultiplied}) {
            // Whatever a conversion loses is lost before both ways of finding the region see the
            // picture, so they can still be compared exactly.
            pictures.emplace_back(name + " as format " + std::to_string(format), picture.convertToFormat(format));
        }
    }
    for (const auto& [name, picture] : pictures) {
        QRegion region;
        ASSERT_TRUE(CreateRegionFromImage(&region, picture)) << name;
        const QRegion painted = PaintedRegion(picture);
        EXPECT_TRUE((region ^ painted).isEmpty()) << name;
        EXPECT_EQ(Area(region), Area(painted)) << name;
        // Two empty regions would pass the checks above without showing anything.
        EXPECT_GT(Area(painted), 0) << name;
    }
}

// Pictures are read as PNG by their name; one whose name says PNG and is
// something else is still read, and what is no picture reads as none.
TEST(ImageUtilities, LoadPictureReadsWhatTheFileHolds) {
    App();
    testsupport::TempDir dir;
    const QImage picture = Filled(7, 5, QColor(10, 200, 30, 128));
    ASSERT_TRUE(picture.save(QString::fromStdString(dir.file("real.png")), "PNG"));
    // BMP data under a PNG name: the reader has to go by the content when the name misleads.
    ASSERT_TRUE(picture.save(QString::fromStdString(dir.file("bitmap.png")), "BMP"));
    ASSERT_TRUE(picture.save(QString::fromStdString(dir.file("bitmap.bmp")), "BMP"));
    ASSERT_TRUE(testsupport::WriteWholeFile(dir.file("text.png"), "not a picture"));
    const QImage png = LoadPicture(dir.file("real.png"));
    ASSERT_FALSE(png.isNull());
    // Equality covers the alpha of 128 and the unblended colour, so a PNG has to come back without
    // loss.
    EXPECT_EQ(png.convertToFormat(QImage::Format_ARGB32), picture);
    for (const char* name : {"bitmap.png", "bitmap.bmp"}) {
        const QImage read = LoadPicture(dir.file(name));
        EXPECT_EQ(read.size(), picture.size()) << name;
    }
    // The empty name is passed on as an empty path; joined to the directory it would name the
    // directory instead.
    for (const char* name : {"text.png", "missing.png", ""})
        EXPECT_TRUE(LoadPicture(name[0] ? dir.file(name) : "").isNull()) << name;
}

// Every kind of PNG reads as Qt's own reader reads it: pixel for pixel and
// in the same format, whether it is read straight (8-bit RGBA, the suite's
// pictures) or handed on to Qt (the other kinds).
TEST(ImageUtilities, LoadPictureMatchesQtsReaderForEveryKindOfPng) {
    App();
    testsupport::TempDir dir;
    // At this size x * 7 reaches 252 and y * 11 reaches 242, so red and green never wrap, while
    // blue and alpha are wrapped by the modulo.
    QImage rgba(37, 23, QImage::Format_ARGB32);
    for (int y = 0; y < rgba.height(); ++y)
        for (int x = 0; x < rgba.width(); ++x) rgba.setPixel(x, y, qRgba(x * 7, y * 11, (x * y) % 256, (x * 13 + y) % 256));
    // Shaped windows key on exact colours, the transparent ones included.
    rgba.setPixel(0, 0, qRgba(255, 0, 255, 255));
    // A detour through premultiplied colour would turn this fully transparent pixel into 0 and
    // lose its red and blue.
    rgba.setPixel(1, 0, qRgba(255, 0, 255, 0));
    const std::vector<std::pair<std::string, QImage>> kinds = {
        {"rgba", rgba},
        {"rgb", rgba.convertToFormat(QImage::Format_RGB32)},
        {"palette", rgba.convertToFormat(QImage::Format_Indexed8)},
        {"grey", rgba.convertToFormat(QImage::Format_Grayscale8)},
        {"rgba 16-bit", rgba.convertToFormat(QImage::Format_RGBA64)},
    };
    for (const auto& [name, picture] : kinds) {
        const std::string path = dir.file(name + ".png");
        ASSERT_TRUE(picture.save(QString::fromStdString(path), "PNG")) << name;
        // The reference reads the same file from disk, so anything the PNG writer changes affects
        // both sides alike.
        QImageReader reader(QString::fromStdString(path), "png");
        const QImage expected = reader.read();
        ASSERT_FALSE(expected.isNull()) << name;
        const QImage read = LoadPicture(path);
        EXPECT_EQ(read.format(), expected.format()) << name;
        EXPECT_EQ(read, expected) << name;
    }
}

// A pixel is left out when each channel lies between the key and key plus tolerance. With key 10
// and red tolerance 2, red 12 is left out and 13 stays, so the region shrinks from x 1 to x 2.
TEST(ImageUtilities, BitmapToRegionHonoursTheTolerance) {
    QImage image(4, 1, QImage::Format_RGB32);
    image.setPixel(0, 0, qRgb(10, 10, 10));
    image.setPixel(1, 0, qRgb(12, 10, 10));
    image.setPixel(2, 0, qRgb(13, 10, 10));
    image.setPixel(3, 0, qRgb(250, 250, 250));
    EXPECT_EQ(BitmapToRegion(image, qRgb(10, 10, 10), qRgb(0, 0, 0)), QRegion(QRect(1, 0, 3, 1)));
    EXPECT_EQ(BitmapToRegion(image, qRgb(10, 10, 10), qRgb(2, 0, 0)), QRegion(QRect(2, 0, 2, 1)));
    // Saturating: white within 250 + 10.
    EXPECT_EQ(BitmapToRegion(image, qRgb(250, 250, 250), qRgb(10, 10, 10)), QRegion(QRect(0, 0, 3, 1)));
}

TEST(ImageUtilities, EncoderLookupByExactMimeType) {
    struct Known {
        const char* mime;
        std::string magic;
    };
    const Known known[] = {
        {"image/jpeg", std::string("\xFF\xD8", 2)},
        {"image/png", std::string("\x89PNG", 4)},
        {"image/bmp", "BM"},
    };
    const std::vector<ImageEncoder> encoders = ImageEncoders();
    QImage picture = Filled(40, 30, QColor(200, 60, 30), QImage::Format_RGB32);
    for (const Known& k : known) {
        ImageEncoder encoder;
        const int index = GetImageEncoderClsid(k.mime, &encoder);
        ASSERT_GE(index, 0) << k.mime;
        // The index is used on the next line, so a value past the end has to stop the test here.
        ASSERT_LT(index, static_cast<int>(encoders.size()));
        EXPECT_EQ(encoders[index].mimeType, k.mime);
        EXPECT_EQ(encoder.mimeType, k.mime);
        EXPECT_FALSE(encoder.format.empty());
        // The encoder writes that format, and the bytes read back alike.
        std::string why;
        // Width and height 0 keep the picture's own size, as the size check below confirms.
        const std::vector<uint8_t> bytes = EncodeImageToMemory(picture, encoder, 90, 0, 0, &why);
        ASSERT_FALSE(bytes.empty()) << k.mime << ": " << why;
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + k.magic.size()), k.magic) << k.mime;
        const QImage back = LoadImageFromMemory(bytes.data(), bytes.size(), &why);
        ASSERT_FALSE(back.isNull()) << k.mime << ": " << why;
        EXPECT_EQ(back.size(), picture.size());
        const QRgb centre = back.pixel(20, 15);
        // JPEG is lossy, so the centre of the picture may be off by up to 6 in each channel.
        EXPECT_NEAR(qRed(centre), 200, 6) << k.mime;
        EXPECT_NEAR(qGreen(centre), 60, 6) << k.mime;
        EXPECT_NEAR(qBlue(centre), 30, 6) << k.mime;
    }
    for (const char* unknown : {"IMAGE/JPEG", "Image/Png", "jpeg", "image/x-no-such-format", ""}) {
        // Filled in beforehand to show that a failed lookup leaves the caller's encoder as it was.
        // Case counts too: "IMAGE/JPEG" is not found.
        ImageEncoder encoder{"kept", "kept"};
        EXPECT_EQ(GetImageEncoderClsid(unknown, &encoder), -1) << unknown;
        EXPECT_EQ(encoder.mimeType, "kept") << unknown;
    }
    // The output pointer may be null when the lookup fails.
    EXPECT_EQ(GetImageEncoderClsid("image/x-no-such-format", nullptr), -1);
}

// Going from 40 x 30 to 20 x 10 changes the proportions: the asked size is met exactly, not fitted
// within.
TEST(ImageUtilities, EncodingResizesToTheAskedSize) {
    ImageEncoder png;
    ASSERT_GE(GetImageEncoderClsid("image/png", &png), 0);
    const std::vector<uint8_t> bytes =
        EncodeImageToMemory(Filled(40, 30, QColor(10, 20, 30)), png, 0, 20, 10);
    const QImage back = LoadImageFromMemory(bytes.data(), bytes.size());
    EXPECT_EQ(back.size(), QSize(20, 10));
    EXPECT_EQ(GetImageBitsPerPixel(back), back.depth());
    EXPECT_EQ(GetImageBitsPerPixel(QImage()), 0);
}

TEST(ImageUtilities, DamagedOrEmptyPicturesAreRefusedWithAReason) {
    ImageEncoder jpegEncoder, pngEncoder;
    ASSERT_GE(GetImageEncoderClsid("image/jpeg", &jpegEncoder), 0);
    ASSERT_GE(GetImageEncoderClsid("image/png", &pngEncoder), 0);
    const QImage picture = Filled(64, 48, QColor(90, 90, 200), QImage::Format_RGB32);
    const std::vector<uint8_t> jpeg = EncodeImageToMemory(picture, jpegEncoder, 80);
    const std::vector<uint8_t> png = EncodeImageToMemory(picture, pngEncoder, 0);
    // These two minimums keep the cuts to 20 and 30 bytes below real cuts, within the data. A
    // PNG's signature and header chunk take 33 bytes, so 30 ends inside the header.
    ASSERT_GT(jpeg.size(), 100u);
    ASSERT_GT(png.size(), 60u);
    const std::vector<uint8_t> junk(500, 0x5A);
    struct Bad {
        const char* name;
        const uint8_t* bytes;
        size_t size;
    };
    const Bad bad[] = {
        {"no bytes", nullptr, 0},
        {"empty", jpeg.data(), 0},
        {"not a picture", junk.data(), junk.size()},
        {"a JPEG cut inside its header", jpeg.data(), 20},
        {"a PNG cut inside its header", png.data(), 30},
    };
    for (const Bad& b : bad) {
        // A fresh string for each case, so a reason left from the case before cannot pass for this
        // one.
        std::string why;
        EXPECT_TRUE(LoadImageFromMemory(b.bytes, b.size, &why).isNull()) << b.name;
        EXPECT_FALSE(why.empty()) << b.name;
    }
    // Nothing to encode, or no encoder.
    std::string why;
    EXPECT_TRUE(EncodeImageToMemory(QImage(), jpegEncoder, 80, 0, 0, &why).empty());
    EXPECT_EQ(why, "no picture");
    EXPECT_TRUE(EncodeImageToMemory(picture, ImageEncoder{}, 80, 0, 0, &why).empty());
    EXPECT_EQ(why, "no encoder");
}

// Transparency 50 becomes alpha 255 - 50 = 205, for the black background and the text alike. The 1
// after the background flag centres the text horizontally, and the final 2 puts it at the far end
// vertically.
TEST(ImageUtilities, DrawTextMapsItsArguments) {
    RecordingCanvas canvas;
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
    App();
    QImage image = Filled(200, 40, Qt::white);
    {
        QPainter painter(&image);
        PainterCanvas qt(&painter);
        DrawTextWithGdiplus(qt, "Readable", 0, 0, 200, 40, 20, 0, false, 0, 0, 0, 0, "No Such Face", 0);
    }
    // Counts pixels darker than mid-grey; the picture started white and no background was asked
    // for, so they come from the letters.
    int dark = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x) dark += qGray(image.pixel(x, y)) < 128;
    EXPECT_GT(dark, 50);
}

TEST(ImageUtilities, Resizing) {
    // 2 x 2, rows padded to 8 bytes.
    const uint8_t source[16] = {0, 0, 0, 90, 90, 90, 0, 0, 90, 90, 90, 180, 180, 180, 0, 0};
    auto same = ResizeDib24(source, 2, 2, 2, 2);
    ASSERT_EQ(same.size(), 16u);
    // Byte 3 starts the second pixel of the first row. Byte 11 is 8 + 3, the second pixel of the
    // second row, past the padding.
    EXPECT_EQ(same[3], 90);
    EXPECT_EQ(same[11], 180);
    auto up = ResizeDib24(source, 2, 2, 3, 3);
    ASSERT_EQ(up.size(), 36u);  // rows of 9 padded to 12
    EXPECT_EQ(up[12 + 3], 90);  // centre: mean of the four corners
    // A target wider but lower than the source gives an empty result, and so does a width of 0.
    EXPECT_TRUE(ResizeDib24(source, 2, 2, 3, 1).empty());
    EXPECT_TRUE(ResizeDib24(source, 2, 2, 0, 2).empty());

    // A picture of an odd width (padded rows) keeps its colour.
    const QImage resized = ResizeBitmap(Filled(7, 5, QColor(40, 120, 220)), 13, 9);
    ASSERT_EQ(resized.size(), QSize(13, 9));
    // The last pixel shows row errors best. Rows of 7 * 3 = 21 bytes are padded to 24 and rows of
    // 39 to 40; skipping the padding would shift the three unequal channels.
    EXPECT_EQ(resized.pixel(12, 8), qRgb(40, 120, 220));
    EXPECT_TRUE(ResizeBitmap(Filled(7, 5, Qt::red), 13, 2).isNull());
}

// Minute 47 falls in the slot that starts at 45, numbered 47 / 5 = 9, hence the folder "09" below
// the hour 13.
TEST(ImageUtilities, SnapshotsByTimeInFiveMinuteFolders) {
    // 2026-12-14 13:47:09.25 UTC
    EXPECT_EQ(SnapshotPath("/snap", 1797256029.25, "cam"), "/snap/2026/12/14/13/09/cam/1797256029.250000.jpeg");

    testsupport::TempDir dir;
    const QImage picture = Filled(32, 24, QColor(20, 200, 20), QImage::Format_RGB32);
    std::string why;
    // The folders are not made: a missing one is an error.
    EXPECT_FALSE(SaveJpegSnapshot(picture, dir.path(), 1797256029.25, "cam", "jpeg", &why));
    EXPECT_NE(why.find("cannot write"), std::string::npos) << why;
    // The folder is still missing here, yet the reason names the encoder, so the encoder is looked
    // up before anything is written.
    EXPECT_FALSE(SaveJpegSnapshot(picture, dir.path(), 1797256029.25, "cam", "x-none", &why));
    EXPECT_EQ(why, "no encoder for image/x-none");

    const std::string path = SnapshotPath(dir.path(), 1797256029.25, "cam");
    // Makes the folders above the file, not the file itself, so the save that failed before now
    // succeeds.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(SaveJpegSnapshot(picture, dir.path(), 1797256029.25, "cam", "jpeg", &why)) << why;
    const std::string bytes = testsupport::ReadWholeFile(path);
    const QImage back = LoadImageFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    EXPECT_EQ(back.size(), QSize(32, 24));
}

}  // namespace
