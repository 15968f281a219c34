#pragma once
// The installed recorder and the hotkey editor on an X display of the test's
// own: what the tests that press keys in them share.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "recorder/app/tests/InstalledProgram.h"
#include "recorder/app/tests/RecorderTestSetup.h"
#include "utilities/quillop/tests/XvfbDisplay.h"

namespace lumbrottest {

inline void Press(const std::string& title, const std::string& key) {
    ASSERT_TRUE(testsupport::PressKeyIn(title, key)) << title << ": " << key;
}
inline void Type(const std::string& title, const std::string& text) {
    ASSERT_TRUE(testsupport::TypeIn(title, text)) << title << ": " << text;
}

// Each case: a settings folder of its own with a tone-device configuration,
// and the display (the case skips without Xvfb and xdotool).
class RecorderOnDisplayTest : public testsupport::ProgramBusTest {
protected:
    void SetUp() override {
        ProgramBusTest::SetUp();
        if (IsSkipped()) return;
        if (!testsupport::XvfbDisplay::ToolsInstalled()) GTEST_SKIP() << "Xvfb or xdotool is not installed";
        ASSERT_TRUE(bus_->Ok());
        ASSERT_EQ(setenv("PROGRAMDATA", dir_.file("data").c_str(), 1), 0);
        std::filesystem::create_directories(dir_.file("data"));
        ASSERT_TRUE(testsupport::WriteRecorderConfig("Tone", "", 2, 2));
        display_ = std::make_unique<testsupport::XvfbDisplay>(dir_.path());
        ASSERT_TRUE(display_->Ok());
    }
    std::unique_ptr<testsupport::XvfbDisplay> display_;
};

}  // namespace lumbrottest
