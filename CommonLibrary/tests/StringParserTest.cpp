/*
 * Checks splitting at separators, picking an item by its position, reading a clock time and
 * building names from local dates. The two splitting forms treat their output and the end of the
 * text differently: one replaces the list and keeps the last piece, the other appends and leaves
 * out a piece that has no separator behind it yet. The date test changes the time zone of the
 * whole process and unsets it again before it compares with today.
 */
#include "CommonLibrary/StringParser.h"

#include <gtest/gtest.h>

#include <ctime>

#include "platform/time/system_time.h"

namespace {

using Pieces = std::vector<std::string>;

TEST(StringParser, SplitGivesOnePiecePerSeparatorPlusTheRest) {
    struct Case {
        std::string text;
        std::string separator;
        Pieces pieces;
    };
    const Case cases[] = {
        {"10:20:30", ":", {"10", "20", "30"}},
        {"", ":", {}},
        {"::", ":", {"", "", ""}},
        {"~", "~", {"", ""}},
        {"a~b", "~", {"a", "b"}},
        {"a~", "~", {"a", ""}},
        {"~a", "~", {"", "a"}},
        {"a~b~", "~", {"a", "b", ""}},
        {"one~two~three~four~five~six~seven~", "~",
         {"one", "two", "three", "four", "five", "six", "seven", ""}},
        {"a\" b=\"c\" d", "\" ", {"a", "b=\"c", "d"}},
        {"abc", "", {"abc"}},
    };
    for (const Case& c : cases) {
        // The old entry must be gone afterwards, even for the empty text, which gives no pieces at
        // all. An empty separator gives the whole text as one piece.
        Pieces pieces{"stale"};
        CStringParser::Split(pieces, c.text, c.separator);
        EXPECT_EQ(pieces, c.pieces) << c.text;
    }
    Pieces pieces;
    // Where char is signed, 0x81 is a negative value, so this form must compare bytes as the same
    // type to find it.
    CStringParser::Split(pieces, std::string("x\x81y\x81"), static_cast<unsigned char>(0x81));
    EXPECT_EQ(pieces, (Pieces{"x", "y", ""}));
}

TEST(StringParser, SplitOfReceivedBytesKeepsOnlyEndedPieces) {
    struct Case {
        std::string data;
        Pieces appended;
    };
    const Case cases[] = {
        {"ab|cd|ef", {"ab", "cd"}},
        {"ab|cd|", {"ab", "cd"}},
        {"abc", {}},
        {"|", {""}},
        {std::string("a\0b|", 4), {std::string("a\0b", 3)}},
    };
    for (const Case& c : cases) {
        // The old entry must stay in front. From "ab|cd|ef" the pieces ab and cd are added, while
        // ef is still waiting for its separator. The length is passed, so a zero byte is ordinary
        // data.
        Pieces pieces{"kept"};
        CStringParser::Split(pieces, c.data.data(), static_cast<int32_t>(c.data.size()), '|');
        Pieces expected{"kept"};
        expected.insert(expected.end(), c.appended.begin(), c.appended.end());
        EXPECT_EQ(pieces, expected) << c.data;
    }
}

TEST(StringParser, GetItem) {
    const std::string path = "C:\\Recordings\\000\\x.mp3";
    // Positions count from 1. A position past the end gives the last item, as 100 does below,
    // while 0 and negative ones give an empty text.
    EXPECT_EQ(CStringParser::GetItem(1, "\\", path), "C:");
    EXPECT_EQ(CStringParser::GetItem(2, "\\", path), "Recordings");
    EXPECT_EQ(CStringParser::GetItem(100, '\\', path), "x.mp3");
    EXPECT_EQ(CStringParser::GetItem(0, "\\", path), "");
    EXPECT_EQ(CStringParser::GetItem(-1, '\\', path), "");
    EXPECT_EQ(CStringParser::GetItem(3, '/', "a/b/"), "b");  // a trailing separator adds no item
    EXPECT_EQ(CStringParser::GetItem(2, '/', "a//b"), "");
    EXPECT_EQ(CStringParser::GetItem(2, "<>", "a<>b<>c"), "b");
    EXPECT_EQ(CStringParser::GetItem(1, '/', ""), "");
}

TEST(StringParser, ClockTimeFromString) {
    int h = 7, m = 8, s = 9;
    EXPECT_FALSE(CStringParser::ClockTimeFromString("10:05", h, m, s));
    // The three values are checked as one number: 7, 8 and 9 make 70809. A text with two parts
    // fails and must leave all three untouched.
    EXPECT_EQ(h * 10000 + m * 100 + s, 70809);
    EXPECT_TRUE(CStringParser::ClockTimeFromString("1:2:3:4", h, m, s));
    EXPECT_EQ(h * 10000 + m * 100 + s, 10203);
    EXPECT_TRUE(CStringParser::ClockTimeFromString("x:12abc:", h, m, s));
    // A part counts up to its first character that is no digit: "x" gives 0, "12abc" gives 12 and
    // the empty third part 0, so the sum is 12 * 100.
    EXPECT_EQ(h * 10000 + m * 100 + s, 1200);
}

TEST(StringParser, DatesAreLocalAndUnpadded) {
    setenv("TZ", "America/New_York", 1);
    tzset();
    // 2024-03-07 03:30 UTC is still 6 March in New York.
    const int64_t t = plat::EpochFromSystemTime(plat::SystemTime{2024, 3, 0, 7, 3, 30, 0, 0});
    // New York is five hours behind UTC on this date, so the local time is 22:30 on the 6th. Six
    // hours later it is 04:30 on the 7th, which the database name shows.
    EXPECT_EQ(CStringParser::BuildDateFromTime(t), "20240306");
    EXPECT_EQ(CStringParser::MakeDatabaseName("Courtroom 4", t + 6 * 3600), "Courtroom 4~20240307");
    unsetenv("TZ");
    tzset();

    // Time 0 stands for the present moment here, not for 1970: the expected text is built from the
    // current local date.
    const std::string today = CStringParser::BuildDateFromTime(0);
    const plat::SystemTime now = plat::LocalSystemTimeNow();
    char expected[16];
    std::snprintf(expected, sizeof expected, "%d%.2d%.2d", now.wYear, now.wMonth, now.wDay);
    EXPECT_EQ(today, expected);
}

}  // namespace
