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
        EXPECT_EQ(buffer->GetSampleCount(), 1600);
        EXPECT_EQ(buffer->GetFormat(), 1);
    }
    EXPECT_EQ(collection.GetBufferForChannel(4), nullptr);
    EXPECT_EQ(collection.GetBufferForChannel(-1), nullptr);
}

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
    EXPECT_EQ(second[99], 0xB2);
    collection.ClearAll();
    EXPECT_EQ(collection.GetFilledBytes(), 0);
    EXPECT_EQ(collection.GetBufferForChannel(1)->GetFilledBytes(), 0);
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
    EXPECT_DOUBLE_EQ(b.GetBufferForChannel(0)->GetStartTime(), 5.5);
    EXPECT_FALSE(c.CopyFrom(a));
    ChannelBufferCollection empty1, empty2;
    EXPECT_FALSE(empty1.CopyFrom(empty2));
}

}  // namespace
