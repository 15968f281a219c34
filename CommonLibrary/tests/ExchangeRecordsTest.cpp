// The small records companion programs exchange: session labels, recorder
// info lines and recorder definitions.
#include <gtest/gtest.h>

#include <string>

#include "CommonLibrary/CRecorderDefinition.h"
#include "CommonLibrary/CRecorderInfo.h"
#include "CommonLibrary/ChxSessionLabel.h"

namespace {

TEST(ChxSessionLabel, FileNameIsLocationTildeAndEightDigitDate) {
    EXPECT_EQ(ChxSessionLabel("Court 4", 2024, 3, 7).GetFileName(), "Court 4~20240307");
    // The year is padded to four digits, so 99 becomes 0099, and an empty location still leaves
    // the tilde in front.
    EXPECT_EQ(ChxSessionLabel("", 99, 12, 1).GetFileName(), "~00991201");
    ChxSessionLabel label;
    // With tilde and date the full name would have 2009 characters, but the result stops at 1023.
    // Only the returned name is limited; the label keeps its date.
    label.SetLocation(std::string(2000, 'x'));
    label.SetDate(2024, 1, 2);
    EXPECT_EQ(label.GetFileName().size(), 1023u);
    EXPECT_EQ(label.GetYear(), 2024);
}

TEST(CRecorderInfo, TextFormRoundTripsAndShortTextsChangeNothing) {
    const CRecorderInfo info("Court \xC3\xA9", -7, 19888, 3, 70000);
    EXPECT_EQ(info.fourth, static_cast<int16_t>(70000));  // a 16-bit number
    const std::string text = info.Serialize();
    // Each of the five values is followed by the byte 81. The two-byte UTF-8 letter is written as
    // the single byte E9 and becomes UTF-8 again on reading, and 70000 - 65536 leaves 4464. The
    // literals are split because a hex escape would take the digits after it as its own.
    EXPECT_EQ(text, "Court \xE9\x81-7\x81" "19888\x81" "3\x81" "4464\x81");

    const CRecorderInfo back(text);
    EXPECT_EQ(back.name, "Court \xC3\xA9");
    EXPECT_EQ(back.first, -7);
    EXPECT_EQ(back.second, 19888);
    EXPECT_EQ(back.third, 3);
    EXPECT_EQ(back.fourth, 4464);

    // Fewer than six pieces (the trailing separator makes the sixth): nothing changes.
    CRecorderInfo kept = back;
    // The first text holds all five values but lacks the closing separator, so it has five pieces
    // and is refused whole.
    for (const std::string& shortText : {std::string("a\x81" "1\x81" "2\x81" "3\x81" "4"), std::string(""),
                                         std::string("x\x81")}) {
        kept.Copy(shortText);
        EXPECT_EQ(kept.Serialize(), text);
    }
}

TEST(CRecorderDefinition, CopyTakesAllSixMembers) {
    // The three ports differ so that a copy which swaps two of them fails.
    const CRecorderDefinition source("Court 4", "10.0.0.7", 19888, 19889, 19890, true);
    CRecorderDefinition copy;
    copy.Copy(&source);
    EXPECT_TRUE(copy._bAutoConnect);
    EXPECT_EQ(copy._sLabel, "Court 4");
    EXPECT_EQ(copy._sIP, "10.0.0.7");
    EXPECT_EQ(copy._nRecorderPort, 19888u);
    EXPECT_EQ(copy._nPlayerPort, 19889u);
    EXPECT_EQ(copy._nAnnotationPort, 19890u);
    // A null source is ignored and the earlier values stay.
    copy.Copy(nullptr);
    EXPECT_EQ(copy._sLabel, "Court 4");
}

}  // namespace
