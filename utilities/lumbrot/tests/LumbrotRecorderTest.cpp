// The editor beside the installed recorder on an X display of the test's
// own: a hotkey added in the editor with the keyboard (xdotool) rewrites the
// job's Hotkeys.dat, the recorder reloads it on the editor's broadcast, and
// the key pressed in the recorder's window puts its annotation into the day
// database. The recorder's stop ends the editor.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <vector>

#include "CommonLibrary/WallClockTime.h"
#include "platform/fs/fs.h"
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

class LumbrotRecorderTest : public lumbrottest::RecorderOnDisplayTest {};

TEST_F(LumbrotRecorderTest, AHotkeyAddedInTheEditorIsPressedInTheRecordersAnnotationStrip) {
    const std::string root = dir_.file("Rec");
    testsupport::InstalledRecorder installed(dir_, "j");
    plat::proc::ChildProcess recorder;
    ASSERT_TRUE(StartInside(recorder, installed.Program(), {root + "/~Hearing"}));
    EndsChild endRecorder{recorder};
    ASSERT_TRUE(testsupport::WaitForRecorderStart(installed.LogFile()));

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

// The recorder's direct children as this process sees them, from /proc.
std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> children;
    std::error_code ignored;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(parent) + "/task", ignored)) {
        std::istringstream list(testsupport::ReadWholeFile(task.path().string() + "/children"));
        for (pid_t pid = 0; list >> pid;) children.push_back(pid);
    }
    return children;
}

// A process's state letter ('Z' for one that ended and was not reaped); 0
// once it is gone.
char StateOf(pid_t pid) {
    const std::string text = testsupport::ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : 0;
}

std::string NameOf(pid_t pid) {
    std::string name = testsupport::ReadWholeFile("/proc/" + std::to_string(pid) + "/comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

// The recorder on a 1280 x 800 screen: its whole frame lies on it. Its
// Hotkeys command starts the editor on the job's file; once the editor ends,
// the recorder reaps it at once: no defunct process is left under the
// running recorder (in its own process namespace).
TEST_F(LumbrotRecorderTest, TheRecorderFitsTheScreenAndReapsTheEditorItStartedWhenItEnds) {
    int screenWidth = 0, screenHeight = 0;
    ASSERT_TRUE(testsupport::ScreenSize(&screenWidth, &screenHeight));
    ASSERT_EQ(screenWidth, 1280);
    ASSERT_EQ(screenHeight, 800);

    const std::string root = dir_.file("Rec");
    testsupport::InstalledRecorder installed(dir_, "j");
    fs::copy_file(testsupport::BuildTreeFile(LUMBROT_PROGRAM), installed.folder + "/Lumbrot");
    plat::proc::ChildProcess recorder;
    ASSERT_TRUE(StartInside(recorder, installed.Program(), {root + "/~Hearing"}));
    EndsChild endRecorder{recorder};
    ASSERT_TRUE(testsupport::WaitForRecorderStart(installed.LogFile()));

    testsupport::WindowGeometry frame;
    ASSERT_TRUE(testsupport::FindWindowGeometry("^zaDivoruzi$", &frame));
    EXPECT_GE(frame.x, 0);
    EXPECT_GE(frame.y, 0);
    EXPECT_LE(frame.x + frame.width, screenWidth) << "x " << frame.x << ", width " << frame.width;
    EXPECT_LE(frame.y + frame.height, screenHeight) << "y " << frame.y << ", height " << frame.height;

    // File > Runtime Options > Hotkeys, from the keyboard.
    const bool opened = testsupport::WaitUntil([&] {
        Press("^zaDivoruzi$", "alt+f");
        Press("^zaDivoruzi$", "o");
        Press("^zaDivoruzi$", "Up");
        Press("^zaDivoruzi$", "Return");
        return testsupport::WaitUntil([] { return testsupport::WindowShown("^Hotkey Editor$"); },
                                      std::chrono::seconds(5));
    }, std::chrono::seconds(120));
    ASSERT_TRUE(opened) << "the Hotkeys command started no editor";
    pid_t editor = 0;
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        for (pid_t child : ChildrenOf(recorder.Pid()))
            if (NameOf(child) == "Lumbrot") editor = child;
        return editor != 0;
    }));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return plat::fs::Exists(root + "/Hearing/Hotkeys.dat"); }))
        << "the editor opened no job file";
    ASSERT_EQ(kill(editor, SIGTERM), 0);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return StateOf(editor) == 0; }))
        << "the ended editor stays under the recorder in state " << StateOf(editor);
    for (pid_t child : ChildrenOf(recorder.Pid())) EXPECT_NE(StateOf(child), 'Z') << NameOf(child);
    EXPECT_TRUE(recorder.IsRunning());

    StopAll();
    ASSERT_TRUE(recorder.Wait(60000));
}

}  // namespace
