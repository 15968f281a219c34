// The recorder's annotation strip beside another program's window (the
// hotkey editor) on an X display of the test's own, keys sent through the
// window system with xdotool.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "CommonLibrary/WallClockTime.h"
#include "platform/proc/process.h"
#include "recorder/app/tests/DayDatabaseFile.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/wait_until.h"
#include "utilities/lumbrot/tests/RecorderOnDisplay.h"

namespace {

namespace fs = std::filesystem;

using testsupport::EndsChild;
using lumbrottest::Press;
using lumbrottest::Type;

// Keys as the window system delivers them to the recorder beside another
// program's window (the hotkey editor): Shift pressed in the recorder and
// let up in the other window leaves nothing held, so the auto-submit hotkey
// F5 stores its annotation at once; Alt+X, which is no shortcut, types no
// "x" into the speaker.
class AnnotationsBetweenPrograms : public lumbrottest::RecorderOnDisplayTest {};

TEST_F(AnnotationsBetweenPrograms, AModifierLetUpInAnotherWindowLeavesTheHotkeysAliveAndAltTypesNothing) {
    const std::string root = dir_.file("Rec");
    const std::string hotkeys = root + "/Hearing/Hotkeys.dat";
    fs::create_directories(root + "/Hearing");
    ASSERT_TRUE(testsupport::WriteWholeFile(hotkeys, "1~0~0~0~116~THE WITNESS~Witness sworn~"));
    testsupport::InstalledRecorder installed(dir_, "j");
    plat::proc::ChildProcess recorder;
    ASSERT_TRUE(StartInside(recorder, installed.Program(), {root + "/~Hearing"}));
    EndsChild endRecorder{recorder};
    ASSERT_TRUE(testsupport::WaitForRecorderStart(installed.LogFile()));
    plat::proc::ChildProcess editor;
    ASSERT_TRUE(editor.Start(testsupport::BuildTreeFile(LUMBROT_PROGRAM), {hotkeys}));
    EndsChild endEditor{editor};
    ASSERT_TRUE(testsupport::WaitUntil([] { return testsupport::WindowShown("^Hotkey Editor$"); }));

    int day = 0, month = 0, year = 0;
    WallClockTime().GetDate(&day, &month, &year);
    char name[64];
    std::snprintf(name, sizeof name, "Hearing~%04d%02d%02d.xml", year, month, day);
    const std::string database = root + "/Hearing/Databases/" + name;
    const auto stored = [&](size_t count) {
        return testsupport::WaitUntil([&] { return testsupport::ReadDayDatabase(database).size() >= count; },
                                      std::chrono::seconds(60));
    };

    // Shift goes down in the recorder's speaker field and up in the editor.
    ASSERT_TRUE(testsupport::HoldKeyIn("^zaDivoruzi$", "shift"));
    ASSERT_TRUE(testsupport::ReleaseKeyIn("^Hotkey Editor$", "shift"));
    Press("^zaDivoruzi$", "F5");
    ASSERT_TRUE(stored(1)) << "F5 stored nothing after Shift was let up in another window";

    // Alt+X in the speaker field, then a speaker and an event typed.
    Press("^zaDivoruzi$", "alt+x");
    Type("^zaDivoruzi$", "Judge");
    Press("^zaDivoruzi$", "Return");
    Type("^zaDivoruzi$", "Ruling");
    Press("^zaDivoruzi$", "Return");
    ASSERT_TRUE(stored(2));
    const auto entries = testsupport::ReadDayDatabase(database);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Attribute("labeldata"), "THE WITNESS");
    EXPECT_EQ(entries[0].text, "Witness sworn");
    EXPECT_EQ(entries[1].Attribute("labeldata"), "Judge") << "Alt+X typed into the speaker field";
    EXPECT_EQ(entries[1].text, "Ruling");

    StopAll();
    ASSERT_TRUE(recorder.Wait(60000));
    ASSERT_TRUE(editor.Wait(60000));
}

}  // namespace
