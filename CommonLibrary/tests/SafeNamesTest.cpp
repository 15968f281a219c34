/*
 * Gives IsSafeNameComponent names it must accept, with spaces, inner dots and a non-ASCII letter,
 * and names it must refuse with a reason.
 */
#include "CommonLibrary/SafeNames.h"

#include <gtest/gtest.h>

namespace {

TEST(SafeNames, RefusesWhatLeavesAFolderOrBreaksAFileName) {
    for (const char* ok : {"Hearing7", "Courtroom 4", "Dept. of Labor", "a.b", "Zoë"}) {
        EXPECT_TRUE(IsSafeNameComponent(ok)) << ok;
    }
    // The length keeps the NUL inside; without it the string would end at "a".
    const std::string withNul("a\0b", 3);
    for (const std::string& bad :
         {std::string(""), std::string("."), std::string(".."), std::string("a..b"),
          std::string(".hidden"), std::string("a/b"), std::string("a\\b"), std::string("Room~2"),
          std::string("x\n"), std::string("\x7f"), withNul}) {
        std::string reason;
        EXPECT_FALSE(IsSafeNameComponent(bad, &reason)) << bad;
        EXPECT_FALSE(reason.empty());
    }
}

}  // namespace
