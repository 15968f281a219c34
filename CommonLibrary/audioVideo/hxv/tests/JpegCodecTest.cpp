/*
 * Checks how JPEG pictures are compressed and decoded, from the bare compressor up to whole files.
 * JpegImageCompressor turns pixels into JPEG bytes and back, ImageStreamVideoCodec applies it to
 * single frames, and VideoSegment joins that codec to a navigator to deliver decoded frames from a
 * recording. Each layer holds a pointer to the one below, so the tests declare them in that order
 * and they are destroyed in reverse. Apart from good pictures, the tests feed in wrong types,
 * damaged data and foreign encodings, which have to be refused by a false return.
 */
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "CommonLibrary/audioVideo/CompressedImage.h"
#include "CommonLibrary/audioVideo/RgbImage.h"
#include "CommonLibrary/audioVideo/hxv/HxvNavigatorAndFormatter.h"
#include "CommonLibrary/audioVideo/hxv/ImageStreamVideoCodec.h"
#include "CommonLibrary/audioVideo/hxv/JpegImageCompressor.h"
#include "CommonLibrary/audioVideo/hxv/VideoSegment.h"
#include "CommonLibrary/audioVideo/hxv/tests/HxvTestFiles.h"
#include "recorder/engine/video/tests/VideoTestImages.h"
#include "tools/testsupport/temp_dir.h"

namespace {

// Left half pure red, right half pure blue, stored blue-green-red.
std::unique_ptr<RgbImage> RedBluePicture(uint32_t width, uint32_t height) {
    auto image = std::make_unique<RgbImage>(width, height);
    EXPECT_TRUE(image->allocateBuffer());
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            // Rows are reached through the stride, since a row in memory may be longer than width
            // * 3 bytes.
            uint8_t* p = image->getData() + y * image->getRowStride() + x * 3;
            const bool red = x < width / 2;
            p[0] = red ? 0 : 255;  // blue
            p[1] = 0;
            p[2] = red ? 255 : 0;  // red
        }
    return image;
}

TEST(JpegImageCompressorTest, CompressesAndDecompressesInBlueGreenRedOrder) {
    JpegImageCompressor jpeg(90, 0, JpegImageCompressor::kFlagBgr);
    EXPECT_EQ(jpeg.getName(), "JPEG");
    auto picture = RedBluePicture(640, 480);
    Image* result = nullptr;
    std::string error;
    ASSERT_TRUE(jpeg.compress(picture.get(), &result, &error)) << error;
    // Results come back as raw pointers that the caller must delete. With this one owned, the same
    // variable can be used again for the decompressed picture.
    std::unique_ptr<Image> compressed(result);
    auto* encoded = dynamic_cast<CompressedImage*>(compressed.get());
    ASSERT_NE(encoded, nullptr);
    EXPECT_EQ(encoded->getEncoding(), "JPEG");
    // The buffer has the library's worst-case size for this picture, so the JPEG fills only part
    // of it and getBytesUsed tells where it ends.
    EXPECT_EQ(encoded->getBufferSize(), tjBufSize(640, 480, TJSAMP_444));
    EXPECT_GT(encoded->getBytesUsed(), 0u);
    EXPECT_LT(encoded->getBytesUsed(), encoded->getBufferSize());

    // Another decoder reading red-green-blue sees red on the left.
    std::vector<uint8_t> bytes(encoded->getData(), encoded->getData() + encoded->getBytesUsed());
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(DecodeJpeg(bytes, &width, &height, &rgb));
    // The first pixel is at the left edge: rgb[0] is its red and rgb[2] its blue. Limits of 240
    // and 15 replace exact values because JPEG is lossy.
    EXPECT_GT(rgb[0], 240);
    EXPECT_LT(rgb[2], 15);

    ASSERT_TRUE(jpeg.decompress(encoded, &result, &error)) << error;
    std::unique_ptr<Image> decoded(result);
    auto* pixels = dynamic_cast<RgbImage*>(decoded.get());
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels->getWidth(), 640u);
    EXPECT_EQ(pixels->getHeight(), 480u);
    // Samples row 240 at columns 10 and 630, far from the colour edge at column 320, where
    // compression mixes the two colours.
    const uint8_t* left = pixels->getData() + 240 * pixels->getRowStride() + 10 * 3;
    const uint8_t* right = pixels->getData() + 240 * pixels->getRowStride() + 630 * 3;
    // Here byte 0 is blue and byte 2 is red, the reverse of the decoder used above, so swapped
    // channels would fail one of the two checks.
    EXPECT_LT(left[0], 15);
    EXPECT_GT(left[2], 240);
    EXPECT_GT(right[0], 240);
    EXPECT_LT(right[2], 15);
}

TEST(JpegImageCompressorTest, RefusesWhatItCannotHandle) {
    JpegImageCompressor jpeg(70, 2, JpegImageCompressor::kFlagBgr);
    Image* result = nullptr;
    std::string error;

    CompressedImage notPixels(8, 8, 200, "JPEG");
    ASSERT_TRUE(notPixels.allocateBuffer());
    EXPECT_FALSE(jpeg.compress(&notPixels, &result, &error));
    EXPECT_EQ(error, "JPEG compressor can only handle \"RGB\"; the input image was \"Compressed\"");

    auto pixels = RedBluePicture(16, 16);
    // Bare pixels under the label JPEG: the label is accepted, and the refusal has to come from
    // parsing the content.
    CompressedImage pixelBytes(16, 16, pixels->getBufferSize(), "JPEG");
    ASSERT_TRUE(pixelBytes.allocateBuffer());
    std::memcpy(pixelBytes.getData(), pixels->getData(), pixels->getBufferSize());
    pixelBytes.setBytesUsed(pixels->getBufferSize());
    EXPECT_FALSE(jpeg.decompress(&pixelBytes, &result, &error));
    EXPECT_EQ(error.rfind("Parsing JPEG header failed.", 0), 0u) << error;
    // Neither of the failed calls so far may leave a picture behind.
    EXPECT_EQ(result, nullptr);

    // A header that claims a picture far larger than any camera gives.
    std::vector<uint8_t> small = MakeJpeg(16, 16, 0);
    // Looks for the start-of-frame marker, FF C0 for baseline or FF C2 for progressive JPEG. After
    // it come two bytes of length and one of precision, so height lies at i + 5 and i + 6 and
    // width at i + 7 and i + 8. The loop bound keeps those writes inside the vector.
    for (size_t i = 0; i + 8 < small.size(); ++i)
        if (small[i] == 0xFF && (small[i + 1] == 0xC0 || small[i + 1] == 0xC2)) {
            small[i + 5] = small[i + 6] = small[i + 7] = small[i + 8] = 0xFF;  // 65535 x 65535
            break;
        }
    // The object itself still says 16 x 16; only the JPEG header inside carries the huge size.
    CompressedImage huge(16, 16, static_cast<uint32_t>(small.size()), "JPEG");
    ASSERT_TRUE(huge.allocateBuffer());
    std::memcpy(huge.getData(), small.data(), small.size());
    huge.setBytesUsed(static_cast<uint32_t>(small.size()));
    EXPECT_FALSE(jpeg.decompress(&huge, &result, &error));
    EXPECT_EQ(result, nullptr);
}

TEST(ImageStreamVideoCodecTest, DecodesOnlyItsOwnEncoding) {
    JpegImageCompressor jpeg(70, 2, JpegImageCompressor::kFlagBgr);
    ImageStreamVideoCodec codec(&jpeg);
    EXPECT_EQ(codec.getName(), "ImageStream");
    const std::vector<uint8_t> bytes = MakeJpeg(32, 24, 5);
    // The same valid bytes under three names: only the exact spelling JPEG is accepted, so the
    // comparison minds case and does not treat MJPG as equal.
    for (const char* encoding : {"JPEG", "jpeg", "MJPG"}) {
        auto* image = new CompressedImage(32, 24, static_cast<uint32_t>(bytes.size()), encoding);
        ASSERT_TRUE(image->allocateBuffer());
        std::memcpy(image->getData(), bytes.data(), bytes.size());
        image->setBytesUsed(static_cast<uint32_t>(bytes.size()));
        VideoSegmentFrame frame(image, 1600000000.5, 42);
        VideoSegmentFrame* decoded = nullptr;
        const bool ours = std::string(encoding) == "JPEG";
        EXPECT_EQ(codec.canDecodeFrame(&frame), ours) << encoding;
        EXPECT_EQ(codec.decodeFrame(&frame, &decoded), ours) << encoding;
        // Holds null for the refused encodings, which is harmless to delete.
        std::unique_ptr<VideoSegmentFrame> owned(decoded);
        if (ours) {
            ASSERT_NE(decoded, nullptr);
            EXPECT_EQ(decoded->getImage()->getFormatName(), "RGB");
            // Decoding replaces the picture but has to carry over the time and the counter stamp.
            EXPECT_DOUBLE_EQ(decoded->getEpochTime(), 1600000000.5);
            EXPECT_EQ(decoded->getHighResolutionTimeStamp(), 42);
        }
    }
    VideoSegmentFrame* encoded = nullptr;
    // A frame without an image has to be turned down by encodeFrame.
    VideoSegmentFrame none(nullptr, 0.0, 0);
    EXPECT_FALSE(codec.encodeFrame(&none, &encoded));
}

TEST(VideoSegmentTest, DecodesRecorderFramesToTheirSizeAndSkipsACorruptOne) {
    testsupport::TempDir dir;
    const RecordedVideo video = WriteRecorderVideo(dir.path(), 1600000000.0, 10, 5, [](int i) {
        // The writer stores these bytes as they are, so the file itself is well formed and only
        // the picture of frame 2 is bad.
        if (i == 2) return std::vector<uint8_t>(3000, 0x11);  // not a JPEG image
        return PlainJpeg(352, 288, i * 40);
    });
    HxvNavigatorAndFormatter navigator;
    navigator.setFilePath(video.path, true);
    JpegImageCompressor jpeg(70, 2, JpegImageCompressor::kFlagBgr);
    ImageStreamVideoCodec codec(&jpeg);
    VideoSegment segment(&navigator, &codec);
    ASSERT_TRUE(segment.setPositionByTimeOffsetFromStart(0.0, 1.0f));
    for (int i = 0; i < 5; ++i) {
        VideoSegmentFrame* frame = nullptr;
        // A failed decode must still move on to the next frame; otherwise round 3 would meet the
        // corrupt picture again and fail.
        const bool decoded = segment.getNextUncompressedFrame(&frame);
        std::unique_ptr<VideoSegmentFrame> owned(frame);
        if (i == 2) {
            EXPECT_FALSE(decoded);
            continue;
        }
        ASSERT_TRUE(decoded) << i;
        EXPECT_EQ(frame->getImage()->getWidth(), 352u);
        EXPECT_EQ(frame->getImage()->getHeight(), 288u);
        // Three bytes per pixel and no padding: 352 * 288 * 3 = 304128.
        EXPECT_EQ(frame->getImage()->getBytesUsed(), 352u * 288u * 3u);
        EXPECT_DOUBLE_EQ(frame->getEpochTime(), video.times[i]);
    }
    ASSERT_TRUE(segment.setPositionByEpochTime(video.times[3], 1.0f));
    VideoSegmentFrame* frame = nullptr;
    // The compressed read leaves out the codec, so the size must be that of the stored JPEG.
    ASSERT_TRUE(segment.getNextCompressedFrame(&frame));
    std::unique_ptr<VideoSegmentFrame> owned(frame);
    EXPECT_EQ(frame->getImage()->getBytesUsed(), video.frames[3].size());
    // The recording ends 0.4 s after its start, so a step of one second forward from here leads
    // out of it and is refused.
    EXPECT_FALSE(segment.setPositionByTimeOffsetFromCurrent(1.0, 1.0f));
}

}  // namespace
