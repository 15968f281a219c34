#include "CommonLibrary/TextEncoding.h"

#include <gtest/gtest.h>

namespace {

TEST(TextEncoding, Windows1252RoundTripsWhatItCanHold) {
    const char* texts[] = {
        "plain ASCII ~|",
        "Zo\xC3\xAB M\xC3\xBCller, \xC3\x85se \xC3\x98stby",  // Zoë Müller, Åse Østby
        "\xE2\x82\xAC 5 \xE2\x80\x93 \xE2\x80\x9Cquoted\xE2\x80\x9D",  // € 5 – “quoted”
        "\xC5\xA0koda \xC5\xBD \xC5\x92",                              // Škoda Ž Œ
    };
    for (const char* text : texts) {
        const std::string narrow = Utf8ToWindows1252(text);
        EXPECT_EQ(Windows1252ToUtf8(narrow), text);
        for (char c : narrow) EXPECT_NE(static_cast<unsigned char>(c), 0x81u) << text;
    }
    EXPECT_EQ(Utf8ToWindows1252("\xC3\xAB\xE2\x82\xAC"), "\xEB\x80");
}

TEST(TextEncoding, CharactersWithoutAByteBecomeQuestionMarks) {
    struct Case {
        const char* utf8;
        const char* cp1252;
    };
    const Case cases[] = {
        {"\xD1\x81\xD1\x83\xD0\xB4", "???"},        // Cyrillic "суд": D1 81 holds the 0x81 byte
        {"\xE6\xB3\x95", "?"},                      // one CJK character
        {"\xF0\x9F\x8E\x99", "?"},                  // a four-byte character
        {"a\xC2\x81" "b", "a?b"},                   // U+0081 has no Windows-1252 byte
        {"a\xFF" "b\xC3", "a?b?"},                  // malformed bytes
        {"\xC0\xAF", "??"},                         // overlong "/"
        {"\xED\xA0\x80", "???"},                    // a surrogate
    };
    for (const Case& c : cases) EXPECT_EQ(Utf8ToWindows1252(c.utf8), c.cp1252) << c.utf8;
}

TEST(TextEncoding, ReservedSeparatorsAndUndefinedBytes) {
    // U+2026 is 0x85 in Windows-1252: kept normally, replaced when 0x82..0x89 are separators.
    EXPECT_EQ(Utf8ToWindows1252("a\xE2\x80\xA6"), "a\x85");
    EXPECT_EQ(Utf8ToWindows1252("a\xE2\x80\xA6", true), "a?");
    EXPECT_EQ(Utf8ToWindows1252("\xE2\x82\xAC", true), "\x80");  // 0x80 is no separator
    EXPECT_EQ(Windows1252ToUtf8("\x81\x8D\x8F\x90\x9D"), "?????");
    EXPECT_EQ(Windows1252ToUtf8("\xA0\xFF"), "\xC2\xA0\xC3\xBF");
}

TEST(TextEncoding, Utf8CodePoints) {
    const std::string text = "a\xC3\xAB\xE2\x82\xAC\xF0\x9F\x8E\x99";
    const std::u32string cps = DecodeUtf8(text);
    EXPECT_EQ(cps, (std::u32string{U'a', 0xEB, 0x20AC, 0x1F399}));
    EXPECT_EQ(EncodeUtf8(cps), text);
    EXPECT_EQ(DecodeUtf8("\xFF"), std::u32string(1, 0xFFFD));
    EXPECT_EQ(EncodeUtf8(std::u32string(1, 0xD800)), "\xEF\xBF\xBD");
}

}  // namespace
