/*
 * Checks ASCII case folding, replacement of the first match, byte search, two splitters, and
 * conversion between UTF-8 and wide text. One splitter fills an array of fixed-size records and
 * reports a count, the other appends to a list. Both drop the empty piece behind a final separator
 * but keep empty pieces in the middle.
 */
#include "CommonLibrary/TextHelpers.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(TextHelpers, LowerCaseAndReplace) {
    // The two bytes in the middle are a capital letter outside ASCII. They must pass unchanged,
    // since folding single bytes would damage UTF-8.
    std::string text = "ABC xyz \xC3\x84 Z";
    EXPECT_EQ(ToLowerCase(text), "abc xyz \xC3\x84 z");
    std::string longText(3000, 'Q');
    EXPECT_EQ(ToLowerCase(longText), std::string(3000, 'q'));

    std::string t = "a.asr/b.asr";
    EXPECT_TRUE(ReplaceFirst(t, ".asr", ".mp3"));
    EXPECT_EQ(t, "a.mp3/b.asr");
    EXPECT_FALSE(ReplaceFirst(t, ".wav", ".mp3"));
    EXPECT_EQ(t, "a.mp3/b.asr");
}

TEST(TextHelpers, EqualsIgnoreCaseFoldsOnlyAsciiLetters) {
    // The pairs "[" and "{", "@" and "`", and the last bytes of the two accented letters differ by
    // 0x20, just as "A" and "a" do. A fold that flips this bit without checking for a letter would
    // call them equal.
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"Court 4", "COURT 4", true}, {"", "", true},          {"abc", "abcd", false},
        {"[", "{", false},            {"@", "`", false},       {"\xC3\x84", "\xC3\xA4", false},
        {"Z", "z", true},             {"court 4", "court 5", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EqualsIgnoreCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
        // The swapped call shows that a text and its own beginning, such as "abcd" and "abc",
        // differ whichever comes first.
        EXPECT_EQ(EqualsIgnoreCase(c.b, c.a), c.equal) << c.b << " / " << c.a;
    }
}

TEST(TextHelpers, FindBytes) {
    // In "aaab" the first try matches two letters and then fails, so the search must resume at 1
    // and not behind the letters it has seen. "ABCDEFGHEN" ends within a possible match and must
    // give -1 without reading past the length.
    struct Case {
        std::string data;
        std::string pattern;
        int32_t start;
    };
    const Case cases[] = {
        {"aaab", "aab", 1},
        {"ABCENDXYZ0", "END", 3},
        {"ABCDEFGHEN", "END", -1},
        {std::string("a\0b\0c", 5), std::string("\0c", 2), 3},
        {"abc", "abcd", -1},
        {"abc", "", 0},
    };
    for (const Case& c : cases) {
        const auto n = static_cast<int32_t>(c.data.size());
        const auto m = static_cast<int32_t>(c.pattern.size());
        EXPECT_EQ(FindBytes(c.data.data(), n, c.pattern.data(), m, false), c.start) << c.data;
        // With the last argument true the result is the position just behind the match: "END"
        // found at 3 gives 6. A failed search stays -1, with no length added.
        EXPECT_EQ(FindBytes(c.data.data(), n, c.pattern.data(), m, true), c.start < 0 ? -1 : c.start + m);
    }
}

TEST(TextHelpers, SplitIntoFixedFields) {
    struct Case {
        std::string text;
        int maxRecords;
        std::vector<std::string> fields;
    };
    const Case cases[] = {
        {"a~~b", 25, {"a", "", "b"}},
        {"a~", 25, {"a"}},
        {"", 25, {}},
        {"a~b~c~d", 2, {"a", "b"}},
        {"a~b", 0, {}},
    };
    for (const Case& c : cases) {
        // The array holds 25 records in each case, while maxRecords sets the limit: with 2, the
        // text "a~b~c~d" gives a and b and the rest is dropped. The call returns true when at
        // least one field was stored.
        auto records = std::make_unique<FixedTextField[]>(25);
        int count = -1;
        EXPECT_EQ(SplitIntoFixedFields(c.text, records.get(), c.maxRecords, '~', count), !c.fields.empty());
        ASSERT_EQ(count, static_cast<int>(c.fields.size())) << c.text;
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(std::string(records[i].text, records[i].length), c.fields[i]);
            EXPECT_STREQ(records[i].text, c.fields[i].c_str());
        }
    }
    // A field of 1024 bytes or more fills its record without a terminator.
    auto records = std::make_unique<FixedTextField[]>(2);
    int count = 0;
    std::string text(1500, 'x');
    text += "~y";
    ASSERT_TRUE(SplitIntoFixedFields(text, records.get(), 2, '~', count));
    ASSERT_EQ(count, 2);
    // 1024 of the 1500 bytes are kept. The surplus is skipped up to the separator, so it does not
    // spill into the next record, which holds y. Such a full record must be read by its length.
    EXPECT_EQ(records[0].length, 1024);
    EXPECT_EQ(std::string(records[1].text, records[1].length), "y");
}

TEST(TextHelpers, SplitBufferToList) {
    struct Case {
        std::string data;
        bool found;
        std::vector<std::string> appended;
    };
    const Case cases[] = {
        {"x,y", true, {"x", "y"}},
        {"x,", true, {"x"}},
        {"x", false, {}},
        {",x", true, {"", "x"}},
        {"a,,b", true, {"a", "", "b"}},
    };
    for (const Case& c : cases) {
        // A text without a separator returns false and adds nothing, not even itself, so the
        // caller has to handle a single value on its own.
        std::vector<std::string> out{"kept"};
        EXPECT_EQ(SplitBufferToList(c.data.data(), static_cast<int32_t>(c.data.size()), out, ','), c.found);
        std::vector<std::string> expected{"kept"};
        expected.insert(expected.end(), c.appended.begin(), c.appended.end());
        EXPECT_EQ(out, expected) << c.data;
    }
}

TEST(TextHelpers, WideNarrowAndFileName) {
    const std::string text = "Zo\xC3\xAB \xE2\x82\xAC";
    // Three UTF-8 bytes for the euro sign become one wide character, and the way back restores the
    // same bytes.
    EXPECT_EQ(ToWide(text), L"Zo\u00EB \u20AC");
    EXPECT_EQ(ToNarrow(ToWide(text)), text);
    // Both kinds of slash end a folder name, whatever the platform, and "~" is an ordinary
    // character.
    EXPECT_EQ(GetFileNameFromPath("C:\\a\\b.mp3"), "b.mp3");
    EXPECT_EQ(GetFileNameFromPath("/a/b~c/d.mp3"), "d.mp3");
    EXPECT_EQ(GetFileNameFromPath("d.mp3"), "d.mp3");
}

}  // namespace
