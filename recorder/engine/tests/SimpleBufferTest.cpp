/*
 * Pins down how an audio buffer handles its memory, copies, clearing and mixing. The tests fill
 * buffers with one constant value, so a look at the first or last sample tells whether an
 * operation reached it. Samples, start time and power level are checked separately, because the
 * operations treat them differently.
 */
#include "recorder/engine/SimpleBuffer.h"

#include <gtest/gtest.h>

namespace {

// Takes a size in bytes and fills bytes / 2 samples of 16 bits. EXPECT is used because ASSERT
// returns without a value and does not compile in a function that returns one.
SimpleBuffer MakeBuffer(int32_t bytes, int16_t fill) {
    SimpleBuffer buffer;
    EXPECT_TRUE(buffer.Initialize(bytes, bytes / 2, 16, 16000, 0.0, 0, 1));
    for (int32_t i = 0; i < bytes / 2; ++i) buffer.GetData()[i] = fill;
    return buffer;
}

TEST(SimpleBuffer, DefaultIsEmptyPcm) {
    SimpleBuffer buffer;
    EXPECT_EQ(buffer.GetFormat(), 1);
    EXPECT_EQ(buffer.GetData(), nullptr);
    EXPECT_EQ(buffer.GetBufferSizeInBytes(), 0);
}

TEST(SimpleBuffer, InitializeZeroFillsAndReusesMemoryOfTheSameSize) {
    SimpleBuffer buffer;
    ASSERT_TRUE(buffer.Initialize(3200, 1600, 16, 16000, 12.5, 3, 1));
    EXPECT_DOUBLE_EQ(buffer.GetDuration(), 0.1);
    EXPECT_EQ(buffer.GetChannelIndex(), 3);
    EXPECT_EQ(buffer.GetData()[1599], 0);
    int16_t* memory = buffer.GetData();
    memory[5] = 77;
    ASSERT_TRUE(buffer.Initialize(3200, 1600, 16, 16000, 0.0, 3, 1));
    // Initializing again at the same size keeps both the address and the old samples, so a caller
    // that needs silence must clear them itself.
    EXPECT_EQ(buffer.GetData(), memory);
    EXPECT_EQ(buffer.GetData()[5], 77);  // reused, not cleared
    ASSERT_TRUE(buffer.Initialize(6400, 3200, 16, 16000, 0.0, 3, 1));
    EXPECT_EQ(buffer.GetData()[5], 0);  // new size: fresh zeroed memory
    EXPECT_EQ(buffer.GetBufferSizeInBytes(), 6400);
}

TEST(SimpleBuffer, CopyFromNeedsTheSameSize) {
    SimpleBuffer small = MakeBuffer(3200, 9);
    SimpleBuffer big = MakeBuffer(6400, 4);
    small.SetPowerLevels(12.0f);
    // A refused copy leaves the target's samples and size as they were; it does not resize to fit.
    EXPECT_FALSE(big.CopyFrom(small));
    EXPECT_EQ(big.GetData()[0], 4);
    EXPECT_EQ(big.GetBufferSizeInBytes(), 6400);

    SimpleBuffer other = MakeBuffer(3200, 1);
    small.SetStartTime(99.0);
    ASSERT_TRUE(other.CopyFrom(small));
    EXPECT_EQ(other.GetData()[1599], 9);
    EXPECT_DOUBLE_EQ(other.GetStartTime(), 99.0);
    EXPECT_FLOAT_EQ(other.GetPowerLevels(), 12.0f);
}

TEST(SimpleBuffer, ClearSamplesKeepsLevelClearDropsIt) {
    SimpleBuffer buffer = MakeBuffer(320, 5);
    buffer.SetStartTime(3.0);
    buffer.SetPowerLevels(40.0f);
    // Samples and start time go back to zero here, while the level survives until Clear.
    buffer.ClearSamples();
    EXPECT_EQ(buffer.GetData()[10], 0);
    EXPECT_DOUBLE_EQ(buffer.GetStartTime(), 0.0);
    EXPECT_FLOAT_EQ(buffer.GetPowerLevels(), 40.0f);
    buffer.Clear();
    EXPECT_FLOAT_EQ(buffer.GetPowerLevels(), 0.0f);
}

TEST(SimpleBuffer, MixSaturatesAndAveragesLevelsPairwise) {
    struct Case {
        int16_t own, other, expected;
    };
    const Case cases[] = {
        {1000, 2000, 3000}, {30000, 5000, 32767}, {-30000, -5000, -32768}, {-100, 100, 0}};
    for (const Case& c : cases) {
        SimpleBuffer a = MakeBuffer(32, c.own);
        SimpleBuffer b = MakeBuffer(32, c.other);
        // Despite the name, the argument is mixed into the object it is called on. 30000 + 5000 is
        // held at 32767 instead of wrapping round to a negative value.
        ASSERT_TRUE(a.MixInto(b, 0.25));  // the gain is ignored: unity
        EXPECT_EQ(a.GetData()[0], c.expected) << c.own << "+" << c.other;
        EXPECT_EQ(a.GetData()[15], c.expected);
    }
    SimpleBuffer target = MakeBuffer(32, 0);
    SimpleBuffer in1 = MakeBuffer(32, 0), in2 = MakeBuffer(32, 0), in3 = MakeBuffer(32, 0);
    in1.SetPowerLevels(100.0f);
    in2.SetPowerLevels(20.0f);
    in3.SetPowerLevels(40.0f);
    target.MixInto(in1, 1.0);
    EXPECT_FLOAT_EQ(target.GetPowerLevels(), 100.0f);  // 0 takes the other's level
    // Each mix averages the level so far with the new one: (100 + 20) / 2 = 60, then (60 + 40) / 2
    // = 50. The true mean of the three would be 53.3, so the order of mixing affects the result.
    target.MixInto(in2, 1.0);
    EXPECT_FLOAT_EQ(target.GetPowerLevels(), 60.0f);
    target.MixInto(in3, 1.0);
    EXPECT_FLOAT_EQ(target.GetPowerLevels(), 50.0f);  // running pairwise mean
}

TEST(SimpleBuffer, MixRefusesEncodedBuffers) {
    SimpleBuffer encoded;
    ASSERT_TRUE(encoded.Initialize(32, 16, 16, 16000, 0.0, 0, 85));
    SimpleBuffer pcm = MakeBuffer(32, 7);
    // Initialize accepts format 85, but mixing into such a buffer is refused and leaves its data
    // untouched, since adding encoded bytes as if they were samples would ruin them.
    EXPECT_FALSE(encoded.MixInto(pcm, 1.0));
    EXPECT_EQ(encoded.GetData()[0], 0);
}

}  // namespace
