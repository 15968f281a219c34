// A recorder started while two run (both instance slots of the settings
// folder held) refuses to start and says why in a box.
#include <gtest/gtest.h>

#include "CommonLibrary/RecorderInstances.h"
#include "platform/gui/message_box.h"
#include "recorder/app/CRecorder2App.h"

namespace {

TEST(NothingReplacedOrMisreported, AThirdRecorderSaysWhyItDoesNotStart) {
    RecorderInstanceSlot first, second;
    std::string error;
    ASSERT_EQ(first.Take(&error), RecorderInstanceSlot::Outcome::kTaken) << error;
    ASSERT_EQ(second.Take(&error), RecorderInstanceSlot::Outcome::kTaken) << error;
    plat::gui::ScriptedDialogs script;
    {
        CRecorder2App third;
        EXPECT_FALSE(third.InitInstance());
        EXPECT_EQ(third.GetMainWindow(), nullptr);
    }
    ASSERT_EQ(script.Messages().size(), 1u);
    EXPECT_EQ(script.Messages()[0].text, CRecorder2App::kTooManyRecordersText);
    EXPECT_EQ(script.Messages()[0].buttons, plat::gui::Buttons::Ok);
    // The refused start took no place of the two.
    EXPECT_EQ(CountRunningRecorders(), 2);
}

}  // namespace
