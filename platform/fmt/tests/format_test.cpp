/*
 * Checks that plat::Format and plat::FormatV produce the text that printf conversions call for,
 * from short mixed conversions up to results of thousands of characters. ViaFormatV turns an
 * ordinary argument list into the va_list that FormatV takes.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "platform/fmt/c_format.h"

namespace {

TEST(Format, PrintfConversions) {
    EXPECT_EQ(plat::Format("%f", 0.1), "0.100000");
    // The width in %08.2f counts the sign and the point, so -3.14159 is padded to the eight
    // characters -0003.14.
    EXPECT_EQ(plat::Format("%.3f|%08.2f|%e", 1234.5, -3.14159, 0.5), "1234.500|-0003.14|5.000000e-01");
    EXPECT_EQ(plat::Format("%d %u %ld", -42, 42u, -1234567890123L), "-42 42 -1234567890123");
    EXPECT_EQ(plat::Format("0x%.8x %X", 0xBEEFu, 0xabcu), "0x0000beef ABC");
    EXPECT_EQ(plat::Format("%s_%s_Logging", "Recorder", "Room 1"), "Recorder_Room 1_Logging");
    EXPECT_EQ(plat::Format("100%%"), "100%");
    EXPECT_EQ(plat::Format("%s", ""), "");
}

TEST(Format, OutputLongerThanTheFirstBufferIsComplete) {
    const std::string longText(5000, 'x');
    EXPECT_EQ(plat::Format("[%s]", longText.c_str()), "[" + longText + "]");
    const std::string padded = plat::Format("%0300d", 7);
    ASSERT_EQ(padded.size(), 300u);
    EXPECT_EQ(padded.back(), '7');
    // 299 padding zeros fill indexes 0 to 298, which puts the 7 at 299.
    EXPECT_EQ(padded.find_first_not_of('0'), 299u);
    // Exactly at and around the internal buffer's size.
    for (size_t n : {254u, 255u, 256u, 257u})
        EXPECT_EQ(plat::Format("%s", std::string(n, 'a').c_str()).size(), n);
}

std::string ViaFormatV(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string s = plat::FormatV(format, args);
    va_end(args);
    return s;
}

TEST(Format, FormatVTakesAVaList) {
    EXPECT_EQ(ViaFormatV("%s=%.2f", "gain", 1.5), "gain=1.50");
    const std::string longText(1000, 'y');
    EXPECT_EQ(ViaFormatV("%s%d", longText.c_str(), 9), longText + "9");
}

}  // namespace
