/*
 * Checks the growable byte buffer under the packers: how its capacity follows its length, how
 * values are laid out, and what rewinding and clearing keep. Length counts the bytes in use and
 * capacity the storage behind them, and the tests watch both, because an append may only move the
 * first as far as the second allows.
 */
#include "CommonLibrary/serialization/RawMessage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

namespace {

std::vector<uint8_t> Bytes(const RawMessage& m) {
    return std::vector<uint8_t>(m.GetData(), m.GetData() + m.GetLength());
}

TEST(RawMessage, GrowsToExactlyWhatIsNeeded) {
    struct Case {
        int32_t capacity;
        int32_t length;
        int32_t ask;
        int32_t expectedCapacity;
    };
    // Growth is decided by length plus request: 5 + 10 = 15 exceeds 12 and grows to exactly 15,
    // but fits in 20 and changes nothing.
    for (const Case& c : {Case{12, 5, 10, 15}, Case{20, 5, 10, 20}, Case{0, 0, 3, 3}, Case{5, 5, 0, 5}}) {
        RawMessage m(c.capacity);
        std::vector<uint8_t> fill(static_cast<size_t>(c.length), 0x5A);
        ASSERT_TRUE(m.Append(fill.data(), c.length));
        ASSERT_EQ(m.GetCapacity(), c.capacity);
        EXPECT_TRUE(m.EnsureAllocation(c.ask));
        EXPECT_EQ(m.GetCapacity(), c.expectedCapacity);
        EXPECT_EQ(Bytes(m), fill) << "bytes in use are kept";
    }
}

TEST(RawMessage, AppendsValuesLittleEndian) {
    RawMessage m;
    m.AppendInt32(5);
    m.AppendChar('a');
    m.AppendBool(true);
    m.AppendBool(false);
    m.AppendDouble(1.0);
    m.AppendInt32(-2);
    // -2 is 0xFFFFFFFE in two's complement, hence 0xFE first. The total is 4 + 1 + 1 + 1 + 8 + 4 =
    // 19 bytes.
    const std::vector<uint8_t> expected = {5, 0, 0, 0, 'a', 1, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F,
                                           0xFE, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(Bytes(m), expected);
    EXPECT_EQ(m.GetCapacity(), m.GetLength()) << "each append grows by exactly its size";
}

TEST(RawMessage, ConstructorsClearAndRewind) {
    const char text[] = "abc";
    RawMessage copy(text, 3);
    EXPECT_EQ(copy.GetLength(), 3);
    EXPECT_EQ(copy.GetCapacity(), 3);
    EXPECT_EQ(std::memcmp(copy.GetData(), "abc", 3), 0);

    copy.Rewind();
    EXPECT_EQ(copy.GetLength(), 0);
    EXPECT_EQ(copy.GetData()[0], 'a') << "rewind keeps the storage";
    // After a rewind the append starts at the first byte again and reuses the storage, so the
    // capacity is still 3 below.
    copy.Append("xyz", 3);
    copy.Clear();
    EXPECT_EQ(copy.GetLength(), 0);
    EXPECT_EQ(copy.GetCapacity(), 3);
    // The OR of the three bytes is zero only if each of them is.
    EXPECT_EQ(copy.GetData()[0] | copy.GetData()[1] | copy.GetData()[2], 0) << "clear zero-fills";

    RawMessage empty;
    EXPECT_EQ(empty.GetData(), nullptr);
    EXPECT_EQ(empty.GetLength(), 0);
}

TEST(RawMessage, RefusesSizesPastThe32BitRange) {
    RawMessage m;
    m.AppendInt32(1);
    // With 4 bytes in use the sum would pass INT32_MAX, so the request must be refused before it
    // can wrap to a negative size.
    EXPECT_FALSE(m.EnsureAllocation(std::numeric_limits<int32_t>::max()));
    EXPECT_FALSE(m.EnsureAllocation(-1));
    EXPECT_FALSE(m.Append("x", -1));
    EXPECT_EQ(m.GetLength(), 4);
    EXPECT_EQ(m.GetCapacity(), 4);
}

}  // namespace
