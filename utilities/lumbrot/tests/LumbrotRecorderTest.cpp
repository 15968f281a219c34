// The editor beside the installed recorder on an X display of the test's
// own: a hotkey added in the editor with the keyboard (xdotool) rewrites the
// job's Hotkeys.dat, the recorder reloads it on the editor's broadcast, and
// the key pressed in the recorder's window puts its annotation into the day
// database. The recorder's stop ends the editor.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "CommonLibrary/WallClockTime.h"
#include "platform/proc/process.h"
#include "recorder/app/tests/DayDatabaseFile.h"
#include "recorder/app/tests/InstalledProgram.h"
#include "recorder/app/tests/RecorderTestSetup.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/wait_until.h"
#include "utilities/quillop/tests/XvfbDisplay.h"

namespace {

namespace fs = std::filesystem;

struct EndsChild {
    plat::proc::ChildProcess& child;
    ~EndsChild() {
        if (child.IsRunning()) child.Terminate(5000);
    }
};

class LumbrotRecorderTest : public testsupport::ProgramBusTest {};

void Press(const std::string& title, const std::string& key) {
    ASSERT_TRUE(testsupport::PressKeyIn(title, key)) << title << ": " << key;
}
void Type(const std::string& title, const std::string& text) {
    ASSERT_TRUE(testsupport::TypeIn(title, text)) << title << ": " << text;
}

TEST_F(LumbrotRecorderTest, AHotkeyAddedInTheEditorIsPressedInTheRecordersAnnotationStrip) {
    if (!testsupport::XvfbDisplay::ToolsInstalled()) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    ASSERT_TRUE(bus_->Ok());
    ASSERT_EQ(setenv("PROGRAMDATA", dir_.file("data").c_str(), 1), 0);
    fs::create_directories(dir_.file("data"));
    ASSERT_TRUE(testsupport::WriteRecorderConfig("Tone", "", 2, 2));
    testsupport::XvfbDisplay display(dir_.path());
    ASSERT_TRUE(display.Ok());

    const std::string root = dir_.file("Rec");
    testsupport::InstalledRecorder installed(dir_, "j");
    plat::proc::ChildProcess recorder;
    ASSERT_TRUE(StartInside(recorder, installed.Program(), {root + "/~Hearing"}));
    EndsChild endRecorder{recorder};
    ASSERT_TRUE(testsupport::WaitForLog(installed.LogFile(), " * SystemStart, - EXIT"));

    // The editor as the recorder starts it: the job's file, whole.
    const std::string hotkeys = root + "/Hearing/Hotkeys.dat";
    plat::proc::ChildProcess editor;
    ASSERT_TRUE(editor.Start(testsupport::BuildTreeFile(LUMBROT_PROGRAM), {hotkeys}));
    EndsChild endEditor{editor};
    Press("^Hotkey Editor$", "alt+a");
    // The key list has the focus: "F5", then the texts and Auto Submit.
    Type("^Hotkey Attributes$", "F5");
    Press("^Hotkey Attributes$", "Tab");
    Type("^Hotkey Attributes$", "Judge");
    Press("^Hotkey Attributes$", "Tab");
    Type("^Hotkey Attributes$", "Objection sustained");
    Press("^Hotkey Attributes$", "Tab");
    Press("^Hotkey Attributes$", "space");
    Press("^Hotkey Attributes$", "Return");
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return testsupport::ReadWholeFile(hotkeys) == "1~0~0~0~116~Judge~Objection sustained~"; }))
        << testsupport::ReadWholeFile(hotkeys);
    ASSERT_TRUE(testsupport::WaitForLog(installed.LogFile(), " * OnHotkeysUpdated"));

    Press("^zaDivoruzi$", "F5");
    int day = 0, month = 0, year = 0;
    WallClockTime().GetDate(&day, &month, &year);
    char name[64];
    std::snprintf(name, sizeof name, "Hearing~%04d%02d%02d.xml", year, month, day);
    const std::string database = root + "/Hearing/Databases/" + name;
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !testsupport::ReadDayDatabase(database).empty(); },
                                       std::chrono::seconds(60)));
    const auto entries = testsupport::ReadDayDatabase(database);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, "Objection sustained");
    EXPECT_EQ(entries[0].Attribute("labeldata"), "Judge");

    // The recorder stops: its broadcast ends the editor.
    StopAll();
    ASSERT_TRUE(recorder.Wait(60000));
    ASSERT_TRUE(editor.Wait(60000)) << "the editor did not close with the recorder";
    EXPECT_EQ(editor.ExitCode(), 0);
}

}  // namespace
