/*
 * Checks the braced text form in both directions, and that malformed text is refused without
 * touching the output.
 */
#include "platform/com/guid.h"

#include <gtest/gtest.h>

namespace plat::com {
namespace {

TEST(Guid, ParsesAndFormatsTheBracedForm) {
    Guid guid;
    ASSERT_TRUE(ParseGuid("{4bbe89d8-499f-40f1-86bc-353c0a047384}", &guid));
    EXPECT_EQ(guid.data1, 0x4BBE89D8u);
    EXPECT_EQ(guid.data2, 0x499F);
    EXPECT_EQ(guid.data3, 0x40F1);
    EXPECT_EQ(guid.data4[0], 0x86);
    EXPECT_EQ(guid.data4[7], 0x84);
    EXPECT_EQ(FormatGuid(guid), "{4BBE89D8-499F-40F1-86BC-353C0A047384}");
    // Upper-case output must parse back to the same value, although the first input was lower
    // case.
    Guid again;
    ASSERT_TRUE(ParseGuid(FormatGuid(guid), &again));
    EXPECT_EQ(again, guid);
}

TEST(Guid, RefusesEveryOtherForm) {
    // Differs from a default Guid, so a parse that wrote or cleared some field before failing
    // would show.
    const Guid marker = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    // Covers empty text, missing braces, one digit too few or too many, a wrong separator, a
    // non-hex digit, a dash moved by one place and a blank for a digit.
    for (const char* text : {"", "4BBE89D8-499F-40F1-86BC-353C0A047384", "{4BBE89D8-499F-40F1-86BC-353C0A04738}",
                             "{4BBE89D8-499F-40F1-86BC-353C0A0473840}", "{4BBE89D8+499F-40F1-86BC-353C0A047384}",
                             "{4BBE89D8-499F-40F1-86BC-353C0A04738G}", "{4BBE89D8-499F-40F1-86B-C353C0A047384}",
                             "{ BBE89D8-499F-40F1-86BC-353C0A047384}"}) {
        Guid guid = marker;
        EXPECT_FALSE(ParseGuid(text, &guid)) << text;
        EXPECT_EQ(guid, marker) << text;
    }
}

}  // namespace
}  // namespace plat::com
