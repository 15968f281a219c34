/*
 * Checks how the two frame elements store, grow, copy and release their blocks, and which bytes
 * the bitmap element puts in its BMP header. Pattern supplies recognisable pixel data, Header32 an
 * info header, and LE32 reads header fields back from the raw buffer. One test also sends JPEG
 * elements through the circular queue to check order, overwriting and ownership.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "CommonLibrary/GenericCircularQueue.h"
#include "platform/sync/event.h"
#include "CommonLibrary/frames/CQBitmapElement.h"
#include "CommonLibrary/frames/CQJpegElement.h"

namespace {

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    // The values wrap at 256, and a step of 7 repeats only after 256 bytes, so a shifted copy does
    // not compare equal. Seed 1 starts 1, 8, 15.
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
    return v;
}

// The top byte is widened to unsigned first, because as a promoted int its shift by 24 could reach
// the sign bit.
uint32_t LE32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

TEST(CQJpegElementTest, SetDataStoresFrameAndGrowsOnlyWhenNeeded) {
    CQJpegElement e;
    ASSERT_TRUE(e.Allocate(100));
    const auto small = Pattern(60, 1);
    // The two stamp halves differ, so swapping them would show in the 64-bit value checked below.
    ASSERT_TRUE(e.SetData(small.data(), 60, 0x11223344, 0x55667788, 1700000000.25, 640, 480));
    const uint8_t* block = e.GetData();
    EXPECT_EQ(e.GetCapacity(), 100u);
    EXPECT_EQ(e.GetLength(), 60u);
    EXPECT_EQ(0, std::memcmp(e.GetData(), small.data(), 60));
    uint32_t lo = 0, hi = 0;
    e.GetTimeStamp(&lo, &hi);
    EXPECT_EQ(lo, 0x11223344u);
    EXPECT_EQ(hi, 0x55667788u);
    EXPECT_EQ(e.GetTimeStamp64(), 0x5566778811223344ull);
    EXPECT_EQ(e.GetWidth(), 640);
    EXPECT_EQ(e.GetHeight(), 480);
    EXPECT_DOUBLE_EQ(e.GetEpochTime(), 1700000000.25);

    // A frame within the capacity reuses the block.
    const auto full = Pattern(100, 4);
    // The length equals the capacity of 100, the largest frame that must not allocate.
    ASSERT_TRUE(e.SetData(full.data(), 100, 0, 0, 1.0, 1, 1));
    EXPECT_EQ(e.GetData(), block);
    // A larger one grows it.
    const auto big = Pattern(500, 9);
    ASSERT_TRUE(e.SetData(big.data(), 500, 0, 0, 2.0, 1, 1));
    EXPECT_EQ(e.GetCapacity(), 500u);
    EXPECT_EQ(0, std::memcmp(e.GetData(), big.data(), 500));
}

TEST(CQJpegElementTest, OwnBlockAsSourceCopiesNothing) {
    CQJpegElement e;
    ASSERT_TRUE(e.Allocate(64));
    const auto p = Pattern(64, 3);
    ASSERT_TRUE(e.SetData(p.data(), 64, 0, 0, 0.0, 0, 0));
    // The frame shrinks to 32 bytes in place; the comparison over all 64 shows that the rest of
    // the block is untouched.
    EXPECT_TRUE(e.SetData(e.GetData(), 32, 5, 0, 3.0, 2, 2));
    EXPECT_EQ(e.GetLength(), 32u);
    EXPECT_EQ(0, std::memcmp(e.GetData(), p.data(), 64));
    // Growing from its own block would free the source: refused, unchanged.
    EXPECT_FALSE(e.SetData(e.GetData(), 65, 0, 0, 0.0, 0, 0));
    EXPECT_EQ(e.GetLength(), 32u);
    EXPECT_EQ(e.GetCapacity(), 64u);
}

TEST(CQJpegElementTest, CloneKeepsCapacityAndContent) {
    CQJpegElement e;
    // Capacity 1000 and length 10 lie far apart, so a clone sized by its content would fail the
    // capacity check.
    ASSERT_TRUE(e.Allocate(1000));
    const auto p = Pattern(10, 5);
    ASSERT_TRUE(e.SetData(p.data(), 10, 7, 8, 9.5, 32, 16));
    std::unique_ptr<GenericCircularQueueElement> c(e.Clone());
    auto* copy = dynamic_cast<CQJpegElement*>(c.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetCapacity(), 1000u);
    EXPECT_EQ(copy->GetLength(), 10u);
    EXPECT_EQ(copy->GetTimeStamp64(), (8ull << 32) | 7);
    EXPECT_EQ(copy->GetWidth(), 32);
    EXPECT_EQ(0, std::memcmp(copy->GetData(), p.data(), 10));
}

TEST(CQJpegElementTest, ReleaseKeepsEpochTimeAndMismatchedCopiesAreRefused) {
    CQJpegElement e;
    ASSERT_TRUE(e.Allocate(8));
    // Null data is accepted with length 0, and the times and frame size are still stored, which
    // gives Release something to clear.
    ASSERT_TRUE(e.SetData(nullptr, 0, 1, 2, 42.0, 3, 4));
    e.Release();
    EXPECT_EQ(e.GetCapacity(), 0u);
    EXPECT_EQ(e.GetWidth(), 0);
    EXPECT_EQ(e.GetTimeStamp64(), 0u);
    EXPECT_DOUBLE_EQ(e.GetEpochTime(), 42.0);

    // The other element kind makes the dynamic casts fail, in both directions of copying.
    CQBitmapElement other;
    EXPECT_FALSE(e.CopyFrom(nullptr));
    EXPECT_FALSE(e.CopyFrom(&other));
    EXPECT_FALSE(e.CopyTo(&other));
    EXPECT_FALSE(other.CopyFrom(&e));
}

TEST(CQJpegElementTest, QueueCarriesFramesWithoutChangingOwners) {
    CQJpegElement prototype;
    ASSERT_TRUE(prototype.Allocate(256));
    GenericCircularQueueElement::List pool;
    ASSERT_TRUE(prototype.CreateCopies(&pool, 3));
    plat::Event event(plat::EventReset::Auto);
    GenericCircularQueue queue;
    ASSERT_TRUE(queue.Initialize(pool, &event));

    CQJpegElement scratch;
    ASSERT_TRUE(queue.PrepareLike(&scratch));
    // The 256 bytes come from the prototype, by way of the pool and the queue, to the empty
    // scratch element.
    EXPECT_EQ(scratch.GetCapacity(), 256u);
    for (int i = 0; i < 4; ++i) {
        // Each frame has its own length, 100 to 103, and its own epoch time, so the pops below can
        // tell which frame they received.
        const auto p = Pattern(100 + i, static_cast<uint8_t>(i));
        ASSERT_TRUE(scratch.SetData(p.data(), static_cast<uint32_t>(p.size()), i, 0, i, 10, 10));
        bool overwrote = false;
        ASSERT_TRUE(queue.Push(&scratch, &overwrote));
        // The pool has three elements, so the fourth push, i == 3, is the first that has to
        // overwrite.
        EXPECT_EQ(overwrote, i == 3);
    }
    CQJpegElement access;
    ASSERT_TRUE(access.Allocate(256));
    // The oldest frame (0) was overwritten; 1, 2, 3 remain in order.
    for (int i = 1; i < 4; ++i) {
        ASSERT_TRUE(queue.Pop(&access));
        EXPECT_EQ(access.GetLength(), static_cast<uint32_t>(100 + i));
        EXPECT_DOUBLE_EQ(access.GetEpochTime(), i);
    }
    // Three pops have emptied the queue, so a fourth finds nothing.
    EXPECT_FALSE(queue.Pop(&access));
    // The pool's elements still belong to the test after their use in the queue, and it deletes
    // them through the base class.
    for (auto* e : pool) delete e;
}

BITMAPINFOHEADER Header32(int w, int h) {
    BITMAPINFOHEADER bih;
    bih.biSize = 40;
    bih.biWidth = w;
    bih.biHeight = h;
    bih.biPlanes = 1;
    bih.biBitCount = 32;
    // Four bytes per pixel: 8 x 4 gives 128.
    bih.biSizeImage = static_cast<uint32_t>(w * h * 4);
    return bih;
}

TEST(CQBitmapElementTest, FrameIntoEmptyElementMakesACompleteBmp) {
    const int w = 8, h = 4;
    const auto pixels = Pattern(w * h * 4, 2);
    CQBitmapElement e;
    e.SetBitmapInfoHeader(Header32(w, h));  // no buffer yet: only stored
    ASSERT_TRUE(e.SetData(pixels.data(), w * h * 4, 1, 2, 3.0));
    // The element had no block, so SetData made one of exactly 128 + 54 = 182 bytes.
    ASSERT_EQ(e.GetCapacity(), static_cast<uint32_t>(w * h * 4 + 54));
    const uint8_t* b = e.GetBuffer();
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(LE32(b + 2), static_cast<uint32_t>(w * h * 4));
    EXPECT_EQ(LE32(b + 6), 0u);
    EXPECT_EQ(LE32(b + 10), 54u);
    EXPECT_EQ(LE32(b + 14), 40u);
    // Header fields lie 14 bytes further on in the buffer: the width, at 4 in the info header, is
    // read at 18.
    EXPECT_EQ(LE32(b + 18), static_cast<uint32_t>(w));
    EXPECT_EQ(LE32(b + 22), static_cast<uint32_t>(h));
    // Byte 28 is the low byte of the 16-bit bit count.
    EXPECT_EQ(b[28], 32);
    EXPECT_EQ(0, std::memcmp(b + 54, pixels.data(), pixels.size()));
}

TEST(CQBitmapElementTest, AllocateWritesCapacityAndZeroLengthGivesFalse) {
    CQBitmapElement e;
    ASSERT_TRUE(e.Allocate(1000));
    e.SetBitmapInfoHeader(Header32(10, 25));
    // Setting the info header rewrites the bytes from offset 14 on, so the capacity that Allocate
    // put at offset 2 is still there.
    EXPECT_EQ(LE32(e.GetBuffer() + 2), 1000u);
    EXPECT_EQ(LE32(e.GetBuffer() + 18), 10u);
    // The call returns false for length 0 but has stored the times, as the next checks show.
    EXPECT_FALSE(e.SetData(nullptr, 0, 5, 6, 7.5));
    uint32_t lo = 0, hi = 0;
    e.GetTimeStamp(&lo, &hi);
    EXPECT_EQ(lo, 5u);
    EXPECT_EQ(hi, 6u);
    EXPECT_DOUBLE_EQ(e.GetEpochTime(), 7.5);
    const auto p = Pattern(300, 1);
    ASSERT_TRUE(e.SetData(p.data(), 300, 0, 0, 0.0));
    EXPECT_EQ(LE32(e.GetBuffer() + 2), 300u);
    // The smaller frame changes the count at offset 2 to 300 while the block keeps its 1000 + 54
    // bytes.
    EXPECT_EQ(e.GetCapacity(), 1054u);
}

TEST(CQBitmapElementTest, CopiesCarryHeaderPixelsAndTimes) {
    CQBitmapElement src;
    ASSERT_TRUE(src.Allocate(64));
    src.SetBitmapInfoHeader(Header32(4, 4));
    const auto p = Pattern(64, 4);
    ASSERT_TRUE(src.SetData(p.data(), 64, 9, 1, 11.0));

    CQBitmapElement small;  // empty: grows to take the source
    ASSERT_TRUE(small.CopyFrom(&src));
    EXPECT_EQ(small.GetPixelLength(), 64u);
    EXPECT_EQ(small.GetBitmapInfoHeader(), src.GetBitmapInfoHeader());
    // The comparison covers the 54 header bytes as well as the 64 pixel bytes.
    EXPECT_EQ(0, std::memcmp(small.GetBuffer(), src.GetBuffer(), 54 + 64));

    std::unique_ptr<GenericCircularQueueElement> c(src.Clone());
    auto* clone = dynamic_cast<CQBitmapElement*>(c.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetPixelCapacity(), 64u);
    EXPECT_EQ(0, std::memcmp(clone->GetPixels(), p.data(), 64));
    EXPECT_DOUBLE_EQ(clone->GetEpochTime(), 11.0);

    CQBitmapElement target;
    ASSERT_TRUE(src.CopyTo(&target));
    EXPECT_EQ(target.GetBitmapInfoHeader(), src.GetBitmapInfoHeader());
    // Read from the buffer, since the member alone would not show that the info header also
    // reached the BMP bytes.
    EXPECT_EQ(LE32(target.GetBuffer() + 18), 4u);
    uint32_t lo = 0, hi = 0;
    target.GetTimeStamp(&lo, &hi);
    EXPECT_EQ(lo, 9u);
    EXPECT_EQ(hi, 1u);
}

TEST(CQBitmapElementTest, GrowingKeepsTheInfoHeader) {
    CQBitmapElement e;
    ASSERT_TRUE(e.Allocate(16));
    e.SetBitmapInfoHeader(Header32(2, 2));
    const auto p = Pattern(400, 1);
    // 400 bytes do not fit into 16, so SetData releases the block, and the info header survives
    // only because it is saved and restored.
    ASSERT_TRUE(e.SetData(p.data(), 400, 0, 0, 0.0));
    EXPECT_EQ(e.GetBitmapInfoHeader().biWidth, 2);
    // The width has to be in the new block as well as in the member.
    EXPECT_EQ(LE32(e.GetBuffer() + 18), 2u);
}

}  // namespace
