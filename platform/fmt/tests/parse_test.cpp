/*
 * Runs tables of texts through the lenient readers (Atoi, Atol, Atof) and the strict ones
 * (ParseInt32, ParseUInt32, ParseDouble). The lenient tables expect the number at the front of the
 * text, or 0 when there is none. The strict tables also state whether the text is accepted, and
 * the loops preset the output so that a refused text must leave it unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "platform/fmt/c_format.h"

namespace {

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

TEST(Atoi, CLibrarySemanticsClampedTo32Bits) {
    struct Case {
        std::string_view text;
        int32_t value;
    };
    // A sign counts only when a digit follows it directly, so " + 5" and "--5" give 0. "0x1A"
    // gives 0 because reading stops at the x.
    const Case cases[] = {
        {"42", 42},
        {"  -17abc", -17},
        {"+8", 8},
        {"\t\n\v\f\r 5", 5},
        {"007", 7},
        {"12 34", 12},
        {"0x1A", 0},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {" + 5", 0},
        {"--5", 0},
        {"2147483647", kMax},
        {"2147483648", kMax},
        {"-2147483648", kMin},
        {"-2147483649", kMin},
        {"99999999999999999999999", kMax},
        {"-99999999999999999999999", kMin},
        {"4294967296", kMax},  // would wrap to 0 if cut to 32 bits
        // A view stops where it ends, not at a terminator further on.
        {std::string_view("123456", 3), 123},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plat::Atoi(c.text), c.value) << '"' << c.text << '"';
        // Atol shares the table because it must clamp as well, even where the platform's own long
        // has 64 bits and could hold 2147483648.
        EXPECT_EQ(plat::Atol(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST(Atof, CLibrarySemantics) {
    struct Case {
        std::string_view text;
        double value;
    };
    const Case cases[] = {
        {"0.5", 0.5},   {"  -1.25e2xyz", -125.0}, {".5", 0.5},   {"3", 3.0},
        {"0,5", 0.0},   {"abc", 0.0},             {"", 0.0},     {"1.5.5", 1.5},
        {std::string_view("1.2345", 3), 1.2},
    };
    // Exact comparison is intended: 1.2 has no exact binary form, so the reader must round to the
    // same double as the compiler does for the literal.
    for (const Case& c : cases)
        EXPECT_EQ(plat::Atof(c.text), c.value) << '"' << c.text << '"';
}

TEST(ParseInt32, WholeTextMustBeAnInteger) {
    struct Case {
        std::string_view text;
        bool ok;
        int32_t value;
    };
    // The value column is not used in rows where ok is false.
    const Case cases[] = {
        {"0", true, 0},
        {"-0", true, 0},
        {"  42  ", true, 42},
        {"+7", true, 7},
        {"\t-2147483648\n", true, kMin},
        {"2147483647", true, kMax},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999", false, 0},
        {"", false, 0},
        {"   ", false, 0},
        {"+", false, 0},
        {"-", false, 0},
        {"12a", false, 0},
        {"1 2", false, 0},
        {"0x10", false, 0},
        {"1.0", false, 0},
        {"--1", false, 0},
    };
    for (const Case& c : cases) {
        // No row expects 12345, so the check on out catches both a write after a refusal and a
        // missing write after a success.
        int32_t out = 12345;
        EXPECT_EQ(plat::ParseInt32(c.text, &out), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(out, c.ok ? c.value : 12345) << '"' << c.text << '"';
    }
}

TEST(ParseUInt32, WholeTextMustBeAnUnsignedInteger) {
    struct Case {
        std::string_view text;
        bool ok;
        uint32_t value;
    };
    // "-0" is refused although its value would fit, so a minus sign is not accepted even before
    // zero. 4294967296 is one past the largest value.
    const Case cases[] = {
        {"4294967295", true, 4294967295u},
        {" +3 ", true, 3},
        {"0", true, 0},
        {"4294967296", false, 0},
        {"-1", false, 0},
        {"-0", false, 0},
        {"1e3", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        uint32_t out = 777;
        EXPECT_EQ(plat::ParseUInt32(c.text, &out), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(out, c.ok ? c.value : 777u) << '"' << c.text << '"';
    }
}

TEST(ParseDouble, WholeTextMustBeAFiniteDecimalNumber) {
    struct Case {
        std::string_view text;
        bool ok;
        double value;
    };
    // strtod may report ERANGE for 1e-310 as well as for 1e400, so that error alone cannot decide
    // a refusal. "1e" has a readable 1 at its front but fails because the e is left over.
    const Case cases[] = {
        {"0.5", true, 0.5},
        {" -1e3 ", true, -1000.0},
        {"+.25", true, 0.25},
        {"7", true, 7.0},
        {"1e-310", true, 1e-310},  // below the normal range, still a number
        {"1e400", false, 0},
        {"-1e400", false, 0},
        {"nan", false, 0},
        {"inf", false, 0},
        {"0x1p3", false, 0},
        {"1,5", false, 0},
        {"1.5x", false, 0},
        {".", false, 0},
        {"", false, 0},
        {"1e", false, 0},
        {"--1", false, 0},
    };
    for (const Case& c : cases) {
        double out = 99.0;
        EXPECT_EQ(plat::ParseDouble(c.text, &out), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(out, c.ok ? c.value : 99.0) << '"' << c.text << '"';
    }
}

}  // namespace
