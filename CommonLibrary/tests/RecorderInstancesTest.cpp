#include "CommonLibrary/RecorderInstances.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

namespace {

using Outcome = RecorderInstanceSlot::Outcome;

// Each case has a settings folder of its own (PROGRAMDATA), so the slots
// are the case's: two are taken, a third taker is refused, the count follows
// them, and a slot let go is taken again.
TEST(RecorderInstances, TwoRecordersRunAThirdIsRefusedAndAPlaceLetGoIsTakenAgain) {
    EXPECT_EQ(CountRunningRecorders(), 0);
    RecorderInstanceSlot first, second, third;
    std::string error;
    ASSERT_EQ(first.Take(&error), Outcome::kTaken) << error;
    EXPECT_EQ(first.Number(), 1);
    EXPECT_EQ(CountRunningRecorders(), 1);
    ASSERT_EQ(second.Take(&error), Outcome::kTaken) << error;
    EXPECT_EQ(second.Number(), 2);
    EXPECT_EQ(third.Take(&error), Outcome::kAllTaken);
    EXPECT_EQ(third.Number(), 0);
    EXPECT_EQ(CountRunningRecorders(), 2);

    first.Release();
    EXPECT_EQ(CountRunningRecorders(), 1);
    ASSERT_EQ(third.Take(&error), Outcome::kTaken) << error;
    EXPECT_EQ(third.Number(), 1);
}

// A slot file that cannot be had (a folder in its way) leaves the limit
// unchecked rather than refusing, unless another slot can be taken.
TEST(RecorderInstances, ASlotThatCannotBeHadIsSaidAndTheOtherIsStillUsed) {
    const std::string blocked = RecorderInstanceLockPath(1);
    ASSERT_FALSE(blocked.empty());
    ASSERT_EQ(mkdir(blocked.c_str(), 0700), 0);
    RecorderInstanceSlot first, second;
    std::string error;
    ASSERT_EQ(first.Take(&error), Outcome::kTaken) << error;
    EXPECT_EQ(first.Number(), 2);
    EXPECT_EQ(second.Take(&error), Outcome::kUnchecked);
    EXPECT_NE(error.find(blocked), std::string::npos) << error;
    EXPECT_EQ(CountRunningRecorders(), 1);
}

}  // namespace
