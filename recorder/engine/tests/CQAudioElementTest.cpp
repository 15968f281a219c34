/*
 * Exercises the element that carries audio through the capture queue: equally sized byte blocks,
 * one per channel, with a shared fill count, start time and duration. Appending adds to each
 * channel from the current fill position, while copying and swapping move samples and timing
 * together. A copy may change the target's shape in some cases, a swap needs matching shapes, and
 * clearing keeps the shape that releasing gives up.
 */
#include "recorder/engine/CQAudioElement.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// The pointers lead into the caller's vectors, so the data must outlive them and not be resized
// while they are used.
std::vector<const uint8_t*> Pointers(const std::vector<std::vector<uint8_t>>& data) {
    std::vector<const uint8_t*> out;
    for (const auto& d : data) out.push_back(d.data());
    return out;
}

TEST(CQAudioElement, AppendFillsUpToTheBlockSize) {
    CQAudioElement element;
    ASSERT_TRUE(element.AllocateChannels(2, 6400, 0.2));
    std::vector<std::vector<uint8_t>> data{std::vector<uint8_t>(5000, 1), std::vector<uint8_t>(5000, 2)};
    auto sources = Pointers(data);
    // The first append fits whole, the second gets the 6400 - 5000 = 1400 bytes left, and the
    // third finds the block full and leaves taken at its preset -7.
    const int32_t expected[] = {5000, 1400, -7};
    for (int32_t want : expected) {
        int32_t taken = -7;
        element.AppendChannelData(sources.data(), 2, 0, 5000, 3.5, &taken);
        EXPECT_EQ(taken, want);
    }
    EXPECT_EQ(element.GetFilledBytes(), 6400);
    // Byte 6399 was written by the second, shortened append, and the value 2 shows that source 1
    // went to channel 1.
    EXPECT_EQ(element.GetChannelBuffer(1)[6399], 2);
    int32_t taken = -7;
    element.AppendChannelData(sources.data(), 1, 0, 10, 3.5, &taken);  // wrong source count
    EXPECT_EQ(taken, -7);
    EXPECT_EQ(element.GetChannelBuffer(2), nullptr);
}

TEST(CQAudioElement, CopiesReshapeOnlyWhereAllowed) {
    CQAudioElement small, big, eight, two;
    ASSERT_TRUE(small.AllocateChannels(2, 3200, 0.1));
    ASSERT_TRUE(big.AllocateChannels(2, 6400, 0.2));
    small.SetFilledBytes(1000);
    small.GetChannelBuffer(1)[999] = 42;
    small.SetStartTime(9.0);
    // The target takes over the source's block size, shrinking from 6400 to 3200 bytes, since the
    // channel counts agree.
    EXPECT_TRUE(big.CopyFrom(&small));
    EXPECT_EQ(big.GetBytesPerChannel(), 3200);
    EXPECT_EQ(big.GetFilledBytes(), 1000);
    EXPECT_EQ(big.GetChannelBuffer(1)[999], 42);
    EXPECT_DOUBLE_EQ(big.GetStartTime(), 9.0);

    ASSERT_TRUE(eight.AllocateChannels(8, 3200, 0.1));
    ASSERT_TRUE(two.AllocateChannels(2, 3200, 0.1));
    // Eight channels do not go into an element already shaped for two, so the copy is refused.
    EXPECT_FALSE(eight.CopyTo(&two));
    EXPECT_TRUE(small.CopyTo(&two));
    EXPECT_EQ(two.GetChannelBuffer(1)[999], 42);

    CQAudioElement shapeless;  // a consumer's fresh element takes the data too
    EXPECT_TRUE(shapeless.CopyFrom(&small));
    EXPECT_EQ(shapeless.GetChannelCount(), 2);
    EXPECT_EQ(shapeless.GetChannelBuffer(1)[999], 42);
}

TEST(CQAudioElement, CloneClearAndRelease) {
    CQAudioElement element;
    ASSERT_TRUE(element.AllocateChannels(3, 100, 0.5));
    element.GetChannelBuffer(2)[7] = 9;
    element.SetFilledBytes(50);
    std::unique_ptr<GenericCircularQueueElement> clone(element.Clone());
    auto* copy = dynamic_cast<CQAudioElement*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetChannelCount(), 3);
    EXPECT_EQ(copy->GetChannelBuffer(2)[7], 9);
    EXPECT_DOUBLE_EQ(copy->GetDuration(), 0.5);
    element.Clear();
    EXPECT_EQ(element.GetChannelCount(), 3);
    EXPECT_EQ(element.GetChannelBuffer(2)[7], 0);
    EXPECT_EQ(element.GetFilledBytes(), 0);
    element.Release();
    EXPECT_EQ(element.GetChannelCount(), 0);
    // Releasing drops the channels but keeps the duration.
    EXPECT_DOUBLE_EQ(element.GetDuration(), 0.5);
}

TEST(CQAudioElement, SwapsOnlyWithItsOwnShape) {
    CQAudioElement a, b, longer, wider;
    ASSERT_TRUE(a.AllocateChannels(2, 3200, 0.1));
    ASSERT_TRUE(b.AllocateChannels(2, 3200, 0.2));
    ASSERT_TRUE(longer.AllocateChannels(2, 6400, 0.1));
    ASSERT_TRUE(wider.AllocateChannels(3, 3200, 0.1));
    a.SetFilledBytes(100);
    a.SetStartTime(5.0);
    a.GetChannelBuffer(1)[99] = 42;
    const uint8_t* aStorage = a.GetChannelBuffer(1);
    const uint8_t* bStorage = b.GetChannelBuffer(1);
    // Each candidate differs in one dimension only, block size or channel count. A refused swap
    // must leave the storage and fill count as they were.
    for (CQAudioElement* other : {&longer, &wider}) {
        EXPECT_FALSE(a.SwapContent(other));
        EXPECT_EQ(a.GetChannelBuffer(1), aStorage);
        EXPECT_EQ(a.GetFilledBytes(), 100);
    }
    // The durations differ, 0.1 against 0.2, which does not prevent a swap. Equal pointers
    // afterwards prove that the storage itself changed hands and no samples were copied.
    ASSERT_TRUE(b.SwapContent(&a));
    EXPECT_EQ(b.GetChannelBuffer(1), aStorage);
    EXPECT_EQ(b.GetChannelBuffer(1)[99], 42);
    EXPECT_EQ(b.GetFilledBytes(), 100);
    EXPECT_DOUBLE_EQ(b.GetStartTime(), 5.0);
    EXPECT_DOUBLE_EQ(b.GetDuration(), 0.1);
    EXPECT_EQ(a.GetChannelBuffer(1), bStorage);
    EXPECT_EQ(a.GetFilledBytes(), 0);
    EXPECT_DOUBLE_EQ(a.GetDuration(), 0.2);
}

}  // namespace
