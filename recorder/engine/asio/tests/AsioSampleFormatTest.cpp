/*
 * Pins the sample format code with fixed byte patterns and results worked out by hand, so no
 * driver, clock or registry takes part. The small helpers build one little-endian sample, turn it
 * into its big-endian twin and run it through ConvertToInt16, whose output is 16-bit PCM, low byte
 * first. The remaining tests cover runs of several samples, the table that describes each sample
 * type, the width of a format code and the texts of result codes. The tests share no state and can
 * run in any order.
 */
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

#include "recorder/engine/asio/AsioSampleFormat.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The output starts as 0xAA bytes, so a conversion that reports success without writing gives
// -21846, which no case expects. No length is passed on, so sample must hold one whole sample of
// type. {0x34, 0x12} comes back as 0x1234.
int16_t ConvertOne(ASIOSampleType type, const Bytes& sample) {
    uint8_t out[2] = {0xAA, 0xAA};
    EXPECT_TRUE(ConvertToInt16(type, sample.data(), 1, out));
    return static_cast<int16_t>(out[0] | (out[1] << 8));
}

// Turns the byte order round for one sample only; with several samples in b their order would be
// reversed too.
Bytes Reversed(Bytes b) { return Bytes(b.rbegin(), b.rend()); }

Bytes FloatLE(float f) {
    Bytes b(4);
    std::memcpy(b.data(), &f, 4);  // the test machine is little-endian
    return b;
}
Bytes DoubleLE(double d) {
    Bytes b(8);
    std::memcpy(b.data(), &d, 8);
    return b;
}

struct Case {
    ASIOSampleType type;
    Bytes littleEndian;  // the sample as a little-endian driver stores it
    int16_t expected;
};

TEST(AsioSampleFormat, EveryConvertibleTypeAndItsByteSwappedFormGiveTheSameSample) {
    // Wide integers lose their low bits by an arithmetic shift: 0x1FFFF in the 18-bit type shifts
    // by 2 to 32767, 0x1230F in the 20-bit type by 4 to 0x1230, and -65536 in 32 bits by 16 to -1.
    // Floats are scaled by 32767 and cut toward zero: 0.5 gives 16383.5, so 16383, and -1.0 gives
    // -32767. Only an over such as -1.5 reaches -32768, and a NaN becomes silence.
    const Case cases[] = {
        {ASIOSTInt16LSB, {0x34, 0x12}, 0x1234},
        {ASIOSTInt16LSB, {0x00, 0x80}, -32768},
        {ASIOSTInt24LSB, {0x99, 0x34, 0x12}, 0x1234},  // the low byte is below 16 bits
        {ASIOSTInt24LSB, {0xFF, 0xFF, 0xFF}, -1},
        {ASIOSTInt32LSB, {0x05, 0x00, 0x64, 0x00}, 100},  // 100 * 65536 + 5
        {ASIOSTInt32LSB, {0x00, 0x00, 0xFF, 0xFF}, -1},   // -65536
        {ASIOSTInt32LSB, {0xFF, 0xFF, 0x00, 0x00}, 0},    // 65535
        {ASIOSTInt32LSB16, {0xCE, 0xFF, 0xFF, 0xFF}, -50},
        {ASIOSTInt32LSB16, {0xFF, 0x7F, 0x00, 0x00}, 32767},
        {ASIOSTInt32LSB18, {0xFF, 0xFF, 0x01, 0x00}, 32767},
        {ASIOSTInt32LSB18, {0xFC, 0xFF, 0xFF, 0xFF}, -1},
        {ASIOSTInt32LSB20, {0x0F, 0x23, 0x01, 0x00}, 0x1230},
        {ASIOSTInt32LSB24, {0x7F, 0x34, 0x12, 0x00}, 0x1234},
        {ASIOSTInt32LSB24, {0x00, 0x00, 0x80, 0xFF}, -32768},
        {ASIOSTFloat32LSB, FloatLE(0.5f), 16383},
        {ASIOSTFloat32LSB, FloatLE(-0.5f), -16383},
        {ASIOSTFloat32LSB, FloatLE(1.0f), 32767},
        {ASIOSTFloat32LSB, FloatLE(-1.0f), -32767},
        {ASIOSTFloat32LSB, FloatLE(1.5f), 32767},     // overs clamp instead of wrapping
        {ASIOSTFloat32LSB, FloatLE(-1.5f), -32768},
        {ASIOSTFloat32LSB, FloatLE(std::numeric_limits<float>::infinity()), 32767},
        {ASIOSTFloat32LSB, FloatLE(std::numeric_limits<float>::quiet_NaN()), 0},
        {ASIOSTFloat64LSB, DoubleLE(0.25), 8191},
        {ASIOSTFloat64LSB, DoubleLE(-1.0), -32767},
        {ASIOSTFloat64LSB, DoubleLE(2.0), 32767},
        {ASIOSTFloat64LSB, DoubleLE(-1e9), -32768},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ConvertOne(c.type, c.littleEndian), c.expected) << "type " << c.type;
        // The big-endian twin of every little-endian type is 16 below it.
        EXPECT_EQ(ConvertOne(c.type - 16, Reversed(c.littleEndian)), c.expected) << "type " << c.type - 16;
    }
}

TEST(AsioSampleFormat, ABufferHalfConvertsInOrderAndReadsNoMoreThanItsSamples) {
    // Three 24-bit samples and a guard byte that must not be read into a fourth.
    const Bytes in = {0x00, 0x01, 0x00, 0x00, 0xFF, 0x7F, 0x00, 0x00, 0x80, 0xEE};
    // Two bytes longer than three samples need, so that a write past the end lands in the array
    // and can be seen.
    uint8_t out[8];
    std::memset(out, 0xAB, sizeof out);
    ASSERT_TRUE(ConvertToInt16(ASIOSTInt24LSB, in.data(), 3, out));
    // The low byte of each triple is dropped: 00 01 00 leaves 0x0001, 00 FF 7F leaves 0x7FFF and
    // 00 00 80 leaves 0x8000, which is -32768.
    const int16_t expected[] = {1, 32767, -32768};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(static_cast<int16_t>(out[2 * i] | (out[2 * i + 1] << 8)), expected[i]);
    EXPECT_EQ(out[6], 0xAB);  // nothing written past the three samples
}

TEST(AsioSampleFormat, TypeTableGivesWidthsCodesAndNames) {
    struct Row {
        ASIOSampleType type;
        const char* name;
        // The bytes one sample takes in the driver's buffer, padding included: the 20-bit type
        // takes 4. The DSD types, which cannot be converted, have 0.
        int32_t bytes;
        // One bit per format. Types that keep fewer bits in a 32-bit word share the code 8 with
        // the full 32-bit type.
        int32_t code;
        bool convertible;
    };
    const Row rows[] = {
        {ASIOSTInt16MSB, "ASIOSTInt16MSB", 2, 2, true},      {ASIOSTInt24MSB, "ASIOSTInt24MSB", 3, 4, true},
        {ASIOSTInt32MSB, "ASIOSTInt32MSB", 4, 8, true},      {ASIOSTFloat32MSB, "ASIOSTFloat32MSB", 4, 16, true},
        {ASIOSTFloat64MSB, "ASIOSTFloat64MSB", 8, 32, true}, {ASIOSTInt32MSB16, "ASIOSTInt32MSB16", 4, 8, true},
        {ASIOSTInt32MSB24, "ASIOSTInt32MSB24", 4, 8, true},  {ASIOSTInt16LSB, "ASIOSTInt16LSB", 2, 2, true},
        {ASIOSTInt24LSB, "ASIOSTInt24LSB", 3, 4, true},      {ASIOSTInt32LSB, "ASIOSTInt32LSB", 4, 8, true},
        {ASIOSTFloat32LSB, "ASIOSTFloat32LSB", 4, 16, true}, {ASIOSTFloat64LSB, "ASIOSTFloat64LSB", 8, 32, true},
        {ASIOSTInt32LSB20, "ASIOSTInt32LSB20", 4, 8, true},  {ASIOSTDSDInt8LSB1, "ASIOSTDSDInt8LSB1", 0, 1, false},
        {ASIOSTDSDInt8MSB1, "ASIOSTDSDInt8MSB1", 0, 1, false}, {ASIOSTDSDInt8NER8, "ASIOSTDSDInt8NER8", 0, 1, false},
    };
    for (const Row& row : rows) {
        const AsioSampleTypeInfo info = GetAsioSampleTypeInfo(row.type);
        ASSERT_NE(info.name, nullptr) << row.type;
        EXPECT_STREQ(info.name, row.name);
        EXPECT_EQ(info.bytesPerDriverSample, row.bytes) << row.name;
        EXPECT_EQ(info.formatCode, row.code) << row.name;
        EXPECT_EQ(info.convertible, row.convertible) << row.name;
    }
    // Numbers between the known types, past them and below zero: a null name marks a type as
    // unknown, and the conversion must refuse it as well.
    for (ASIOSampleType unknown : {5, 12, 21, 31, 41, -1}) {
        EXPECT_EQ(GetAsioSampleTypeInfo(unknown).name, nullptr) << unknown;
        EXPECT_EQ(GetAsioSampleTypeInfo(unknown).formatCode, 0);
        uint8_t in[8] = {}, out[2] = {};
        EXPECT_FALSE(ConvertToInt16(unknown, in, 1, out));
    }
    // A type can be in the table with a name and still be refused, so a caller must look at
    // convertible or at the returned bool, not just at the name.
    uint8_t dsd[4] = {0xFF, 0, 0xFF, 0}, out[8] = {};
    EXPECT_FALSE(ConvertToInt16(ASIOSTDSDInt8LSB1, dsd, 4, out));
    EXPECT_EQ(BytesPerSampleOfFormat(AFT_SINT24), 3);
    EXPECT_EQ(BytesPerSampleOfFormat(AFT_SINT8), 1);
    EXPECT_EQ(BytesPerSampleOfFormat(0), 0);
    // Two format bits together name no single format, so they have no width.
    EXPECT_EQ(BytesPerSampleOfFormat(AFT_SINT16 | AFT_SINT32), 0);
}

// Both 0 and 1061701536 mean success; the second is what a successful future() call returns. A
// code without a text of its own is quoted in the message, so that it is not lost.
TEST(AsioSampleFormat, ResultTexts) {
    EXPECT_EQ(AsioResultText(0), "ASIO Result Code = Success");
    EXPECT_EQ(AsioResultText(1061701536), "ASIO Result Code = Success (Future Calls Only)");
    EXPECT_EQ(AsioResultText(-1000), "ASIO Result Code = Hardware not present or is unavailable");
    EXPECT_EQ(AsioResultText(-998), "ASIO Result Code = input parameter");
    EXPECT_EQ(AsioResultText(-994), "ASIO Result Code = not enough memory for completing the request");
    EXPECT_EQ(AsioResultText(-5), "ASIO Result Code = (Unknown Code '-5')");
}

}  // namespace
