/*
 * Feeds small frames built in memory to the converter and checks what comes out, without a camera,
 * a queue or a file. A converter first gets the camera's format through InitializeVideoConversion.
 * An uncompressed frame then goes through the Convert call for its format into the display
 * picture, and CompressDisplayImage makes the JPEG from that picture. An MJPG frame takes one
 * call, which fills the display picture and hands back the JPEG the frame already holds. Decoding
 * the JPEG again shows whether size and colours survived.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "recorder/engine/video/VideoFrameConverter.h"
#include "recorder/engine/video/tests/VideoTestImages.h"

namespace {

TEST(VideoFrameConverterTest, JpegQualityFromTheConfiguredQuality) {
    // The cases put the lower limit between 9 and 10: 0, 3, 9 and -4 give 80, while 10 is taken as
    // it stands. 150 is cut to 100.
    const std::pair<int, int> cases[] = {{0, 80}, {3, 80}, {9, 80}, {10, 10}, {75, 75}, {100, 100}, {150, 100}, {-4, 80}};
    for (auto [configured, used] : cases) EXPECT_EQ(VideoFrameConverter::JpegQualityFor(configured), used) << configured;
}

TEST(VideoFrameConverterTest, RgbRowsAreReversedIntoPaddedRows) {
    // Width 2: 6 bytes of pixels, rows of 8.
    const uint8_t frame[16] = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    uint8_t target[16];
    // The filler differs from the zeros expected at the end of each row, so padding bytes that the
    // conversion leaves unwritten fail the comparison.
    std::memset(target, 0xEE, sizeof(target));
    ASSERT_TRUE(VideoFrameConverter::ConvertRGBToBMPBuffer(frame, 2, 2, target, sizeof(target)));
    const uint8_t expected[16] = {7, 8, 9, 10, 11, 12, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0};
    EXPECT_EQ(0, std::memcmp(target, expected, 16));
    // Two rows of 8 bytes need 16, so a target of 15 is one byte short and is refused.
    EXPECT_FALSE(VideoFrameConverter::ConvertRGBToBMPBuffer(frame, 2, 2, target, 15));
    EXPECT_FALSE(VideoFrameConverter::ConvertRGBToBMPBuffer(nullptr, 2, 2, target, 16));
    EXPECT_FALSE(VideoFrameConverter::ConvertRGBToBMPBuffer(frame, 0, 2, target, 16));
}

TEST(VideoFrameConverterTest, MjpgImageIsFoundAfterLeadingJunk) {
    VideoFrameConverter c(nullptr);
    c.InitializeVideoConversion(MakeBitmapInfoHeader(kFourCC_MJPG, 32, 16, 24));
    const auto jpeg = MakeJpeg(32, 16, 1);
    // Six bytes of junk, then the picture.
    std::vector<uint8_t> frame(6 + jpeg.size(), 9);
    // The filler 9 cannot be taken for the start marker of a JPEG (FF D8), so a search for it can
    // only stop at the picture itself.
    std::copy(jpeg.begin(), jpeg.end(), frame.begin() + 6);
    const uint8_t* found = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(c.ProcessCapturedImage_MJPG(frame.data(), static_cast<uint32_t>(frame.size()), &found, &length));
    // The result points into the caller's frame and is no copy, so it can be used only as long as
    // that buffer lives. The length leaves out the junk.
    EXPECT_EQ(found, frame.data() + 6);
    EXPECT_EQ(length, jpeg.size());

    // No marker in the first 1000 bytes: the frame is taken whole (and here
    // cannot be decoded, so it is refused).
    std::vector<uint8_t> junk(1200, 7);
    EXPECT_FALSE(c.ProcessCapturedImage_MJPG(junk.data(), static_cast<uint32_t>(junk.size()), &found, &length));
    // A picture of another size than the format is refused, not decoded over the display picture.
    const auto big = MakeJpeg(64, 16, 1);
    EXPECT_FALSE(c.ProcessCapturedImage_MJPG(big.data(), static_cast<uint32_t>(big.size()), &found, &length));
}

TEST(VideoFrameConverterTest, UncompressedFramesCompressToTheirSize) {
    struct Case { uint32_t code; uint16_t bits; uint32_t bytes; };
    // 32 x 16 is 512 pixels: 1024 bytes at 16 bits, 768 at 12 and 1536 at 24. The RGB rows are 96
    // bytes, already a multiple of 4, so no padding adds to the count.
    for (Case k : {Case{kFourCC_YUY2, 16, 32 * 16 * 2}, Case{kFourCC_I420, 12, 32 * 16 * 3 / 2},
                   Case{kBI_RGB, 24, 32 * 16 * 3}}) {
        VideoFrameConverter c(nullptr);
        c.InitializeVideoConversion(MakeBitmapInfoHeader(k.code, 32, 16, k.bits));
        EXPECT_EQ(c.ExpectedFrameBytes(), k.bytes);
        EXPECT_FALSE(c.FrameFits(k.bytes - 1));
        EXPECT_TRUE(c.FrameFits(k.bytes));
        std::vector<uint8_t> frame(k.bytes, 128);
        // ConvertYUY2 and ConvertI420 get a pointer without a length, so the frame must hold
        // ExpectedFrameBytes() bytes before they are called. ConvertRGB is told the size.
        const bool ok = k.code == kFourCC_YUY2 ? c.ConvertYUY2(frame.data())
                        : k.code == kFourCC_I420 ? c.ConvertI420(frame.data())
                                                 : c.ConvertRGB(frame.data(), k.bytes);
        ASSERT_TRUE(ok);
        const uint8_t* jpeg = nullptr;
        uint32_t length = 0;
        ASSERT_TRUE(c.CompressDisplayImage(VideoFrameConverter::JpegQualityFor(3), &jpeg, &length));
        int w = 0, h = 0;
        std::vector<uint8_t> rgb;
        ASSERT_TRUE(DecodeJpeg(std::vector<uint8_t>(jpeg, jpeg + length), &w, &h, &rgb));
        EXPECT_EQ(w, 32);
        EXPECT_EQ(h, 16);
    }
}

// A picture of four coloured areas from the camera, in each format it may
// come in, reaches the live view's picture (blue, green, red, unused) and
// the recorded JPEG with its colours where they were.
TEST(VideoFrameConverterTest, EachCameraFormatKeepsItsColoursInTheDisplayPictureAndTheRecordedJpeg) {
    constexpr int kW = 64, kH = 48;
    struct Case {
        const char* name;
        uint32_t code;
        uint16_t bits;
        std::vector<uint8_t> frame;
    } cases[] = {
        {"YUY2", kFourCC_YUY2, 16, QuadrantYuy2(kW, kH)},
        {"I420", kFourCC_I420, 12, QuadrantI420(kW, kH)},
        {"RGB", kBI_RGB, 24, QuadrantRgb24Bitmap(kW, kH)},
        {"MJPG", kFourCC_MJPG, 24, QuadrantJpeg(kW, kH)},
    };
    for (Case& k : cases) {
        SCOPED_TRACE(k.name);
        VideoFrameConverter c(nullptr);
        c.InitializeVideoConversion(MakeBitmapInfoHeader(k.code, kW, kH, k.bits));
        const uint8_t* jpeg = nullptr;
        uint32_t length = 0;
        const auto size = static_cast<uint32_t>(k.frame.size());
        if (k.code == kFourCC_MJPG) {
            ASSERT_TRUE(c.ProcessCapturedImage_MJPG(k.frame.data(), size, &jpeg, &length));
        } else {
            const bool ok = k.code == kFourCC_YUY2 ? c.ConvertYUY2(k.frame.data())
                            : k.code == kFourCC_I420 ? c.ConvertI420(k.frame.data())
                                                     : c.ConvertRGB(k.frame.data(), size);
            ASSERT_TRUE(ok);
            ASSERT_TRUE(c.CompressDisplayImage(90, &jpeg, &length));
        }
        const uint8_t* display = c.GetDisplayImage();
        EXPECT_EQ(QuadrantMismatch(kW, kH,
                                   [&](int x, int y) {
                                       // Rows are top-down at 4 bytes a pixel: the middle of the
                                       // bottom left quadrant, x 16 and y 36, lies at (36 * 64 +
                                       // 16) * 4 = 9280.
                                       const uint8_t* p = display + (static_cast<size_t>(y) * kW + x) * 4;
                                       return QuadrantRgb{p[2], p[1], p[0]};
                                   }),
                  "")
            << "the live view's picture";
        int w = 0, h = 0;
        std::vector<uint8_t> rgb;
        ASSERT_TRUE(DecodeJpeg(std::vector<uint8_t>(jpeg, jpeg + length), &w, &h, &rgb));
        ASSERT_EQ(w, kW);
        ASSERT_EQ(h, kH);
        EXPECT_EQ(QuadrantMismatch(kW, kH,
                                   [&](int x, int y) {
                                       const uint8_t* p = rgb.data() + (static_cast<size_t>(y) * kW + x) * 3;
                                       return QuadrantRgb{p[0], p[1], p[2]};
                                   }),
                  "")
            << "the recorded JPEG";
    }
}

}  // namespace
