/*
 * Serializes video settings to one string of separated fields, reads them back and compares the
 * records. A short string is accepted, with defaults standing in for the fields it lacks.
 */
#include "recorder/network/legacy/ChxVideoInfo.h"

#include <gtest/gtest.h>

namespace {

// A separate string keeps following digits out of the hex escape, and makes "1" + S a string
// concatenation.
const std::string S("\x81");

TEST(ChxVideoInfoTest, TheDefaultRecordSerializesToItsFourteenFields) {
    const ChxVideoInfo info;
    EXPECT_EQ(info.Serialize(), "1" + S + S + S + S + "MPG4" + S + "YUY2" + S + "2" + S + "320" + S + "240" + S + "24" +
                                    S + "10000" + S + "30" + S + "1" + S + "0" + S);
    const ChxVideoInfo back(info.Serialize());
    EXPECT_TRUE(back.IsEqual(&info));
    EXPECT_FALSE(back.IsDifferent(&info));
}

TEST(ChxVideoInfoTest, FieldsRoundTripAndMissingOnesTakeTheirDefaults) {
    ChxVideoInfo info;
    // Both flags are set against their defaults (true and false), so a flag lost on the way would
    // fail the comparison.
    info.firstFlag = false;
    info.firstText = "Camera Gerätename";
    info.secondText = "second";
    info.compressorCode = "MJPG";
    info.frameWidth = 1280;
    info.frameHeight = 720;
    info.thirdFlag = true;
    const ChxVideoInfo back(info.Serialize());
    EXPECT_TRUE(back.IsEqual(&info));
    EXPECT_EQ(back.firstText, "Camera Gerätename");
    ChxVideoInfo changed(back);
    // One differing field, 15 against the default 30, is enough to make the records different.
    changed.framesPerSecond = 15;
    EXPECT_TRUE(changed.IsDifferent(&info));

    // Seven pieces, position 6 is 5: the later numbers and flags are defaults.
    const ChxVideoInfo seven("1" + S + "a" + S + "b" + S + "c" + S + "X264" + S + "I420" + S + "5");
    EXPECT_EQ(seven.aNumber, 5);
    EXPECT_EQ(seven.frameWidth, 320);
    EXPECT_EQ(seven.frameHeight, 240);
    EXPECT_EQ(seven.bitsPerPixel, 24);
    EXPECT_EQ(seven.aSecondNumber, 10000);
    EXPECT_EQ(seven.framesPerSecond, 30);
    EXPECT_TRUE(seven.secondFlag);
    EXPECT_FALSE(seven.thirdFlag);
    EXPECT_EQ(seven.captureFormatCode, "I420");

    // Just the exact text "1" means true: "11" and " 1" show that the field is not read as a
    // number.
    for (const char* first : {"0", "11", "true", " 1", ""}) {
        EXPECT_FALSE(ChxVideoInfo(std::string(first) + S).firstFlag) << first;
    }
    ChxVideoInfo copy;
    copy.Copy(&info);
    EXPECT_TRUE(copy.IsEqual(&info));
}

}  // namespace
