/*
 * Checks how compressed and RGB images hold, copy and exchange their bytes. PutWord and Serialized
 * lay out a serialized image by hand, so the reading tests can give header words that contradict
 * each other or the real length. Every refused input must leave the target image's sizes and bytes
 * alone, and a good input must still be taken after it. The remaining tests cover stream reads,
 * deep clones and a frame that holds an image.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CommonLibrary/audioVideo/CompressedImage.h"
#include "CommonLibrary/audioVideo/RgbImage.h"
#include "CommonLibrary/audioVideo/VideoSegmentFrame.h"

namespace {

// Stores the value low byte first, so 640 (0x280) becomes 80 02 00 00 in hex. There is no bounds
// check: the vector must already hold at + 4 bytes.
void PutWord(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A serialized compressed image with the given header words; the name and
// encoding areas are filled with 'x' and a NUL, the picture with 0x5A.
std::vector<uint8_t> Serialized(uint32_t n, uint32_t e, uint32_t used, uint32_t dataLength, size_t extra = 0) {
    // n and e count the closing NUL, so 11 and 5 stand for a ten-letter name and a four-letter
    // encoding. dataLength does not enter this sum; it only goes into the header, which lets a
    // test announce 0xFFFFFFF0 bytes without allocating them.
    std::vector<uint8_t> out(28 + n + e + used + extra, 0);
    // dataLength is stored twice, at byte offsets 8 and 16, with used between them at 12. A test
    // that needs the two to differ patches one of them afterwards.
    const uint32_t words[7] = {640, 480, dataLength, used, dataLength, n, e};
    for (int i = 0; i < 7; ++i) PutWord(out, 4 * i, words[i]);
    std::memset(out.data() + 28, 'x', n);
    if (n) out[28 + n - 1] = 0;
    std::memset(out.data() + 28 + n, 'y', e);
    if (e) out[28 + n + e - 1] = 0;
    std::memset(out.data() + 28 + n + e, 0x5A, used);
    return out;
}

TEST(CompressedImage, SerializedFormRoundTripsByteForByte) {
    CompressedImage image(320, 240, 10, "JPEG");
    ASSERT_TRUE(image.allocateBuffer());
    std::memcpy(image.getData(), "0123456789", 10);
    image.setBytesUsed(7);
    // Header 28, "Compressed" and "JPEG" with their NULs 11 and 5, and the 7 used bytes: 51 in
    // all. The 3 unused bytes of the buffer are not written.
    EXPECT_EQ(image.getSerializedSize(), 28u + 11 + 5 + 7);
    std::vector<uint8_t> out(image.getSerializedSize());
    uint32_t written = 0;
    EXPECT_FALSE(image.serializeTo(out.data(), static_cast<uint32_t>(out.size() - 1), &written));
    ASSERT_TRUE(image.serializeTo(out.data(), static_cast<uint32_t>(out.size()), &written));
    EXPECT_EQ(written, out.size());
    EXPECT_EQ(out[0], 64);  // 320 little-endian
    EXPECT_EQ(out[1], 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data()) + 28), "Compressed");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data()) + 39), "JPEG");

    CompressedImage back(0, 0, 0, "");
    uint32_t consumed = 0;
    ASSERT_TRUE(back.deserializeFrom(out.data(), static_cast<uint32_t>(out.size()), &consumed));
    EXPECT_EQ(consumed, out.size());
    EXPECT_EQ(back.getWidth(), 320u);
    EXPECT_EQ(back.getEncoding(), "JPEG");
    EXPECT_EQ(back.getBytesUsed(), 7u);
    // The capacity comes back as 10 although only 7 picture bytes were stored, because the header
    // carries both numbers.
    EXPECT_EQ(back.getBufferSize(), 10u);
    EXPECT_EQ(std::memcmp(back.getData(), "0123456", 7), 0);
}

TEST(CompressedImage, ReadingRefusesEveryBoundItCannotMeet) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool accepted;
    };
    std::vector<uint8_t> cutPicture = Serialized(11, 5, 100, 100);
    cutPicture.resize(cutPicture.size() - 1);
    // Both text limits include the NUL: 1024 bytes pass, 1025 do not. The picture limit is
    // inclusive too, so 0x500000 passes and one more byte fails.
    const Case cases[] = {
        {"encoding of 1023 characters", Serialized(11, 1024, 4, 4), true},
        {"encoding of 1024 characters", Serialized(11, 1025, 4, 4), false},
        {"format name too long", Serialized(1025, 5, 4, 4), false},
        {"picture of exactly 5 MiB", Serialized(11, 5, 0x500000, 0x500000), true},
        {"picture one byte over 5 MiB", Serialized(11, 5, 0x500001, 0x500001), false},
        {"more used than announced", Serialized(11, 5, 20, 10), false},
        {"announced length beyond 5 MiB", Serialized(11, 5, 4, 0xFFFFFFF0u), false},
        {"picture cut short", cutPicture, false},
        {"header cut short", std::vector<uint8_t>(27, 0), false},
    };
    for (const Case& c : cases) {
        CompressedImage image(0, 0, 0, "");
        uint32_t consumed = 0;
        EXPECT_EQ(image.deserializeFrom(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), &consumed), c.accepted)
            << c.what;
        if (c.accepted) {
            EXPECT_EQ(consumed, c.bytes.size()) << c.what;
        }
    }
}

TEST(CompressedImage, ARefusedInputLeavesTheImageAsItWasAndUsable) {
    // Inputs whose header words pass their own reading but fail a later
    // check; the image must keep its 4-byte buffer and its sizes, so that
    // clearing and reading into it stay inside the buffer.
    std::vector<uint8_t> cut = Serialized(11, 5, 100, 100);
    cut.resize(cut.size() - 1);
    std::vector<uint8_t> hugeBuffer = Serialized(11, 5, 20, 10);
    // Offset 8 now says 4 MiB, which is under the 5 MiB limit, while offset 16 still says 10. The
    // 20 used bytes fit the first length but not the second, so the input must still be refused.
    PutWord(hugeBuffer, 8, 0x400000);
    const std::vector<std::vector<uint8_t>> refused = {cut, hugeBuffer, Serialized(11, 1025, 4, 4),
                                                       Serialized(11, 5, 4, 0xFFFFFFF0u)};
    for (const auto& bytes : refused) {
        CompressedImage image(2, 2, 4, "JPEG");
        ASSERT_TRUE(image.allocateBuffer());
        std::istringstream("abcd") >> image;
        // A marker value: finding 77 again shows that a refusal does not write to consumed.
        uint32_t consumed = 77;
        EXPECT_FALSE(image.deserializeFrom(bytes.data(), static_cast<uint32_t>(bytes.size()), &consumed));
        EXPECT_EQ(consumed, 77u);
        EXPECT_EQ(image.getBufferSize(), 4u);
        EXPECT_EQ(image.getBytesUsed(), 4u);
        EXPECT_EQ(image.getDataLength(), 4u);
        EXPECT_EQ(image.getWidth(), 2u);
        EXPECT_EQ(image.getEncoding(), "JPEG");
        EXPECT_EQ(std::memcmp(image.getData(), "abcd", 4), 0);
        image.clearBuffer();
        // Offers 65536 bytes to a 4-byte buffer; exactly 4 may be taken.
        std::istringstream more(std::string(1 << 16, 'z'));
        more >> image;
        EXPECT_EQ(image.getBytesUsed(), 4u);
        // A good input is still taken afterwards.
        const auto good = Serialized(11, 5, 8, 8);
        EXPECT_TRUE(image.deserializeFrom(good.data(), static_cast<uint32_t>(good.size()), &consumed));
        EXPECT_EQ(image.getBufferSize(), 8u);
    }
}

TEST(CompressedImage, StreamReadFillsTheBufferOrLeavesBytesUsed) {
    CompressedImage image(1, 1, 4, "JPEG");
    ASSERT_TRUE(image.allocateBuffer());
    std::istringstream whole("abcd");
    whole >> image;
    EXPECT_TRUE(whole);
    EXPECT_EQ(image.getBytesUsed(), 4u);
    CompressedImage other(1, 1, 4, "JPEG");
    ASSERT_TRUE(other.allocateBuffer());
    std::istringstream shortStream("ab");
    shortStream >> other;
    EXPECT_FALSE(shortStream);
    // Two bytes did arrive, but the count stays 0, so a partial picture is not mistaken for a
    // whole one.
    EXPECT_EQ(other.getBytesUsed(), 0u);
}

TEST(RgbImage, SizesAreKnownBeforeAllocationAndClonesAreDeep) {
    RgbImage image(640, 480);
    EXPECT_EQ(image.getRowStride(), 1920u);
    // 640 pixels of 3 bytes give a stride of 1920, and 480 such rows give 921600.
    EXPECT_EQ(image.getBufferSize(), 921600u);
    EXPECT_EQ(image.getBytesUsed(), 921600u);
    EXPECT_EQ(image.getFormatName(), "RGB");
    uint32_t written = 0;
    uint8_t byte = 0;
    EXPECT_FALSE(image.serializeTo(&byte, 1, &written));
    EXPECT_FALSE(image.deserializeFrom(&byte, 1, &written));
    // One byte more than the buffer holds must not raise the count.
    image.setBytesUsed(921601);
    EXPECT_EQ(image.getBytesUsed(), 921600u);
    ASSERT_TRUE(image.allocateBuffer());
    image.clearBuffer();
    image.getData()[5] = 9;
    std::unique_ptr<Image> copy(image.clone());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->getFormatName(), "RGB");
    EXPECT_EQ(copy->getData()[5], 9);
    copy->getData()[5] = 1;
    EXPECT_EQ(image.getData()[5], 9);
}

TEST(VideoSegmentFrame, OwnsItsImage) {
    VideoSegmentFrame empty(nullptr, 1.0, 2);
    EXPECT_EQ(empty.getImage(), nullptr);
    // The test keeps no pointer to this image and never deletes it; it relies on the frame taking
    // ownership.
    VideoSegmentFrame frame(new CompressedImage(2, 2, 8, "JPEG"), 1600000000.5, -3);
    EXPECT_EQ(frame.getHighResolutionTimeStamp(), -3);
    EXPECT_EQ(frame.getImage()->getFormatName(), "Compressed");
}

}  // namespace
