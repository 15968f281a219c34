/*
 * Pins the text made from epoch-second doubles and the byte order of numbers written to raw
 * buffers. The time tests add seconds to one fixed UTC midnight and compare whole strings. The
 * byte tests compare raw bytes as well as reading values back, because a round trip alone would
 * pass with any byte order.
 */
#include "CommonLibrary/TimeText.h"

#include <gtest/gtest.h>

#include <cstring>

#include "CommonLibrary/ByteOrder.h"

namespace {

// 2024-04-22 00:00:00 UTC
constexpr double kDay = 1713744000.0;

TEST(TimeText, TwelveHourClock) {
    struct Case {
        double secondsOfDay;
        bool millis;
        const char* text;
    };
    // Hours 0 and 12 both print as 12, so 30 * 60 seconds gives 12:30 AM.
    const Case cases[] = {
        {9 * 3600 + 5 * 60 + 7.004, true, "09:05:07.004 AM"},
        {12 * 3600, false, "12:00:00 PM"},
        {23 * 3600 + 59 * 60 + 59, false, "11:59:59 PM"},
        {30 * 60, false, "12:30:00 AM"},
        {13 * 3600 + 0.9999996, true, "01:00:01.000 PM"},  // rounds as "%f" does
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatTimeOfDay(kDay + c.secondsOfDay, 0, c.millis), c.text) << c.text;
    }
    // The offset shifts the moment before it is split.
    EXPECT_EQ(FormatTimeOfDay(kDay + 9 * 3600, -2 * 3600 - 1800, false), "06:30:00 AM");
}

TEST(TimeText, LogTimestamp) {
    EXPECT_EQ(FormatLogTimestamp(kDay + 18 * 3600 + 5 * 60 + 30.25, 0), "04/22/2024 06:05:30.250 PM");
    // Thirty seconds past midnight less an hour is 23:00:30 on the 21st, so the date too must come
    // from the shifted moment.
    EXPECT_EQ(FormatLogTimestamp(kDay + 30, -3600), "04/21/2024 11:00:30.000 PM");
}

TEST(ByteOrder, BigEndianFieldsAndMachineDoubles) {
    uint8_t bytes[8];
    WriteUInt64BE(1, bytes);
    const uint8_t one[8] = {0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(0, memcmp(bytes, one, 8));
    const uint8_t v256[4] = {0, 0, 1, 0};
    EXPECT_EQ(ReadUInt32BE(v256, 0), 256u);
    uint8_t frame[20] = {};
    WriteUInt32BE(0xA1B2C3D4u, frame + 2);
    EXPECT_EQ(frame[2], 0xA1);
    EXPECT_EQ(ReadUInt32BE(frame, 2), 0xA1B2C3D4u);
    WriteUInt64BE(0x0102030405060708ull, frame + 6);
    EXPECT_EQ(ReadUInt64BE(frame, 6), 0x0102030405060708ull);
    // These eight bytes overlap the last two of the field at 6 to 13, so that field has to be read
    // back first.
    WriteDouble(1713809130.25, frame + 12);
    EXPECT_EQ(ReadDoubleAt(frame, 12), 1713809130.25);
    EXPECT_EQ(SizeOfDouble() + SizeOfUInt32() + SizeOfUInt64(), 20);
    // Little-endian fields beside them: least significant byte first.
    uint8_t riff[6] = {};
    WriteUInt16LE(0xBEEF, riff);
    WriteUInt32LE(0x11223344u, riff + 2);
    const uint8_t expected[6] = {0xEF, 0xBE, 0x44, 0x33, 0x22, 0x11};
    EXPECT_EQ(0, std::memcmp(riff, expected, 6));
    EXPECT_EQ(ReadUInt16LE(riff, 0), 0xBEEF);
    EXPECT_EQ(ReadUInt32LE(riff, 2), 0x11223344u);
}

}  // namespace
