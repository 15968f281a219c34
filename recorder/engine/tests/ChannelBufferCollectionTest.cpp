/*
 * Tests a set of per-channel buffers that are allocated, filled, cleared and copied together. Each
 * test makes its own collections, changes them through the collection and then reads single
 * buffers, to show that counts, times and bytes reach the channels. Sizes are in bytes, while PCM
 * data is read as 16-bit samples.
 */
#include "recorder/engine/ChannelBufferCollection.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ChannelBufferCollection, AllocateNumbersTheChannels) {
    ChannelBufferCollection collection;
    ASSERT_TRUE(collection.Allocate(4, 3200, 16, 16000));
    EXPECT_EQ(collection.GetCount(), 4);
    for (int32_t n = 0; n < 4; ++n) {
        SimpleBuffer* buffer = collection.GetBufferForChannel(n);
        ASSERT_NE(buffer, nullptr);
        // 3200 bytes at 16 bits are 1600 samples.
        EXPECT_EQ(buffer->GetSampleCount(), 1600);
        EXPECT_EQ(buffer->GetFormat(), 1);
    }
    // Channels run from 0 to 3, so the first number past the end and a negative one both give
    // null.
    EXPECT_EQ(collection.GetBufferForChannel(4), nullptr);
    EXPECT_EQ(collection.GetBufferForChannel(-1), nullptr);
}

TEST(ChannelBufferCollection, AllocateNonPcmMakesEncodedBuffersZeroFilledAndReusesSameSizeMemory) {
    ChannelBufferCollection collection;
    ASSERT_TRUE(collection.AllocateNonPCM(200, 800, 16000, 3));
    ASSERT_EQ(collection.GetCount(), 3);
    for (int32_t n = 0; n < 3; ++n) {
        SimpleBuffer* buffer = collection.GetBufferForChannel(n);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->GetFormat(), 0);
        EXPECT_EQ(buffer->GetBitsPerSample(), 0);
        EXPECT_EQ(buffer->GetBufferSizeInBytes(), 200);
        // The length comes from the 800 samples at 16000 Hz, 800 / 16000 = 0.05 s, since the 200
        // encoded bytes don't tell it.
        EXPECT_DOUBLE_EQ(buffer->GetDuration(), 0.05);
        EXPECT_DOUBLE_EQ(buffer->GetStartTime(), 0.0);
        const auto* bytes = reinterpret_cast<const uint8_t*>(buffer->GetData());
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 200), std::vector<uint8_t>(200, 0));
    }
    // The filled count reaches every buffer, bounded by each one's size.
    collection.SetFilledBytes(500);
    EXPECT_EQ(collection.GetBufferForChannel(2)->GetFilledBytes(), 200);
    collection.SetFilledBytes(120);
    EXPECT_EQ(collection.GetFilledBytes(), 120);
    EXPECT_EQ(collection.GetBufferForChannel(1)->GetFilledBytes(), 120);

    // A PCM buffer made encoded keeps its memory when the size is the same.
    SimpleBuffer buffer;
    // The start time 5.0 and channel 0 set here differ from the later 7.5 and 4, so the checks
    // below show that both are replaced.
    ASSERT_TRUE(buffer.Initialize(200, 100, 16, 16000, 5.0, 0, 1));
    const int16_t* memory = buffer.GetData();
    ASSERT_TRUE(buffer.InitializeNonPCM(200, 800, 16000, 4, 7.5));
    EXPECT_EQ(buffer.GetData(), memory);
    EXPECT_EQ(buffer.GetFormat(), 0);
    EXPECT_EQ(buffer.GetChannelIndex(), 4);
    EXPECT_DOUBLE_EQ(buffer.GetStartTime(), 7.5);

    struct Count {
        int32_t channels;
        bool ok;
        int32_t buffers;
    };
    // Zero channels is a valid, empty allocation; a negative count is refused and leaves the
    // collection empty.
    for (const Count c : {Count{0, true, 0}, Count{-1, false, 0}}) {
        ChannelBufferCollection none;
        EXPECT_EQ(none.AllocateNonPCM(200, 800, 16000, c.channels), c.ok) << c.channels;
        EXPECT_EQ(none.GetCount(), c.buffers);
    }
}

// An append that fits only in part still succeeds and tells how much it took: after 60 of 100
// bytes, the next 60 give 40. Only an append to full buffers fails, with 0 taken and the count
// unchanged.
TEST(ChannelBufferCollection, AppendNeverPassesTheCapacity) {
    ChannelBufferCollection collection;
    ASSERT_TRUE(collection.Allocate(2, 100, 16, 16000));
    std::vector<uint8_t> a(300, 0xA1), b(300, 0xB2);
    const uint8_t* sources[] = {a.data(), b.data()};
    int32_t taken = -1;
    EXPECT_TRUE(collection.AppendChannelData(sources, 0, 60, &taken));
    EXPECT_EQ(taken, 60);
    EXPECT_TRUE(collection.AppendChannelData(sources, 60, 60, &taken));
    EXPECT_EQ(taken, 40);
    EXPECT_EQ(collection.GetFilledBytes(), 100);
    EXPECT_FALSE(collection.AppendChannelData(sources, 100, 60, &taken));
    EXPECT_EQ(taken, 0);
    EXPECT_EQ(collection.GetFilledBytes(), 100);
    // Each buffer carries the count as well.
    EXPECT_EQ(collection.GetBufferForChannel(0)->GetFilledBytes(), 100);
    EXPECT_EQ(collection.GetBufferForChannel(1)->GetFilledBytes(), 100);
    const auto* second = reinterpret_cast<const uint8_t*>(collection.GetBufferForChannel(1)->GetData());
    // The last byte of channel 1 comes from its own source, not from channel 0's 0xA1.
    EXPECT_EQ(second[99], 0xB2);
    collection.ClearAll();
    EXPECT_EQ(collection.GetFilledBytes(), 0);
    EXPECT_EQ(collection.GetBufferForChannel(1)->GetFilledBytes(), 0);
    // Read through the pointer taken before ClearAll, so the old bytes themselves must have been
    // zeroed, not just the count.
    EXPECT_EQ(second[99], 0);
}

TEST(ChannelBufferCollection, CopyFromNeedsEqualCounts) {
    ChannelBufferCollection a, b, c;
    ASSERT_TRUE(a.Allocate(2, 64, 16, 16000));
    ASSERT_TRUE(b.Allocate(2, 64, 16, 16000));
    ASSERT_TRUE(c.Allocate(3, 64, 16, 16000));
    a.GetBufferForChannel(1)->GetData()[3] = 1234;
    a.SetStartTime(5.5);
    EXPECT_TRUE(b.CopyFrom(a));
    EXPECT_EQ(b.GetBufferForChannel(1)->GetData()[3], 1234);
    // The start time was set on the whole collection a, and the copy carries it into b's single
    // buffers.
    EXPECT_DOUBLE_EQ(b.GetBufferForChannel(0)->GetStartTime(), 5.5);
    EXPECT_FALSE(c.CopyFrom(a));
    ChannelBufferCollection empty1, empty2;
    // Equal counts aren't enough when both are zero: copying between empty collections fails too.
    EXPECT_FALSE(empty1.CopyFrom(empty2));
}

}  // namespace
