/*
 * Takes one generated JPEG picture through decoding and saving, with Qt's own decoder as the
 * yardstick. The decoded image feeds a table of formats: each MIME type is turned into an index,
 * and that index selects the encoder for a save into a buffer of limited size. Refusals come last:
 * unmatched types, a negative index and bytes that do not decode.
 */
#include "export/exporter/gui/FrameImages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CommonLibrary/audioVideo/hxv/tests/HxvTestFiles.h"

namespace {

TEST(ExporterFrameImages, JpegFrameDecodesAndSavesInEachFormatWithinTheCapacity) {
    const std::vector<uint8_t> jpeg = PlainJpeg(160, 120, 200);
    std::unique_ptr<QImage> image = LoadImageFromMemory(jpeg.data(), static_cast<uint32_t>(jpeg.size()));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width(), 160);
    EXPECT_EQ(image->height(), 120);
    // The same picture as Qt's own decoder gives.
    const QImage reference = QImage::fromData(jpeg.data(), static_cast<int>(jpeg.size()), "JPEG");
    ASSERT_FALSE(reference.isNull());
    for (const QPoint p : {QPoint(0, 0), QPoint(80, 60), QPoint(159, 119)}) {
        // Two decoders may round differently, so each colour channel may be off by 2: 100 against
        // 102 passes, 100 against 103 fails.
        EXPECT_NEAR(qRed(image->pixel(p)), qRed(reference.pixel(p)), 2);
        EXPECT_NEAR(qGreen(image->pixel(p)), qGreen(reference.pixel(p)), 2);
        EXPECT_NEAR(qBlue(image->pixel(p)), qBlue(reference.pixel(p)), 2);
    }

    struct Format {
        const char* mime;
        std::string magic;
    };
    const Format formats[] = {
        {"image/bmp", "BM"},
        {"image/jpeg", std::string("\xFF\xD8", 2)},
        {"image/png", std::string("\x89PNG", 4)},
    };
    for (const Format& f : formats) {
        std::string name;
        const int index = GetEncoderClsidByMimeType(&name, f.mime);
        ASSERT_GE(index, 0) << f.mime;
        std::vector<uint8_t> buffer(200000, 0xEE);
        const uint32_t written = SaveImageToMemory(*image, buffer.data(), static_cast<uint32_t>(buffer.size()), index);
        ASSERT_GT(written, 0u) << f.mime;
        EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + f.magic.size()), f.magic) << f.mime;
        // One byte short of the encoding: nothing written.
        std::vector<uint8_t> small(written - 1, 0xEE);
        EXPECT_EQ(SaveImageToMemory(*image, small.data(), written - 1, index), 0u) << f.mime;
        // The 0xEE fill shows that a refused save leaves the buffer untouched, rather than writing
        // part of an image and then returning 0.
        EXPECT_EQ(small, std::vector<uint8_t>(written - 1, 0xEE)) << f.mime;
    }

    // The MIME type is compared exactly.
    std::string name = "x";
    // The name starts as "x" so that the next check proves a failed lookup clears it.
    EXPECT_EQ(GetEncoderClsidByMimeType(&name, "IMAGE/BMP"), -1);
    EXPECT_EQ(name, "");
    EXPECT_EQ(GetEncoderClsidByMimeType(nullptr, "image/gif"), -1);
    std::vector<uint8_t> buffer(1000);
    EXPECT_EQ(SaveImageToMemory(*image, buffer.data(), 1000, -1), 0u);

    // Bytes that are not a JPEG image, or a cut one.
    const std::vector<uint8_t> garbage(500, 0x42);
    EXPECT_EQ(LoadImageFromMemory(garbage.data(), static_cast<uint32_t>(garbage.size())), nullptr);
    // These 20 bytes still begin as a JPEG does, so a right start alone must not be enough.
    EXPECT_EQ(LoadImageFromMemory(jpeg.data(), 20), nullptr);
    EXPECT_EQ(LoadImageFromMemory(nullptr, 0), nullptr);
}

}  // namespace
