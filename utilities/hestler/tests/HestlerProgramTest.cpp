// The program itself on an X display of the test's own, pressed as a user
// would (xdotool), from a program folder of its own beside stub recorder
// and player programs that record their arguments; the recorders it counts
// are those of the case's own settings folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "CommonLibrary/AutoloadFile.h"
#include "CommonLibrary/RecorderInstances.h"
#include "platform/bus/tests/private_session_bus.h"
#include "platform/fs/fs.h"
#include "platform/proc/process.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/wait_until.h"
#include "utilities/hestler/HestlerSettings.h"
#include "utilities/hestler/LaunchTypeSelectDialog.h"
#include "utilities/quillop/tests/XvfbDisplay.h"

namespace {

namespace fs = std::filesystem;

bool Xdotool(const std::vector<std::string>& arguments) {
    plat::proc::ChildProcess xdotool;
    return xdotool.Start("/usr/bin/xdotool", arguments) && xdotool.Wait(60000) && xdotool.ExitCode() == 0;
}

class HestlerProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testsupport::XvfbDisplay::ToolsInstalled()) GTEST_SKIP() << "Xvfb or xdotool is not installed";
        ASSERT_TRUE(bus_.Ok());
        display_ = std::make_unique<testsupport::XvfbDisplay>(dir_.path());
        ASSERT_TRUE(display_->Ok());
        programs_ = dir_.path() + "/programs";
        fs::create_directories(programs_);
        fs::copy_file(testsupport::BuildTreeFile(HESTLER_PROGRAM), programs_ + "/Hestler");
        fs::copy(testsupport::BuildTreeFile(GRAPHICS_FOLDER), programs_ + "/Graphics", fs::copy_options::recursive);
        for (const char* stub : {"Ostravel", "Pellucan"}) {
            const std::string path = programs_ + "/" + stub;
            std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args.tmp\"\n"
                                   "mv \"$0.args.tmp\" \"$0.args\"\n";
            chmod(path.c_str(), 0755);
        }
        root_ = dir_.path() + "/root";
        fs::create_directories(root_ + "/hearing");
        std::string reason;
        ASSERT_TRUE(hestlersettings::SaveRoot(hestlersettings::DefaultPath(), root_, &reason)) << reason;
        fifo_ = dir_.file("shown");
        ASSERT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
    }
    void TearDown() override {
        if (hestler_.IsRunning()) hestler_.Terminate(5000);
    }

    // Starts Hestler and waits until its window is shown.
    void StartHestler() {
        const int reader = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        setenv("TAMBERLO_SHOWN_FD", "3", 1);
        ASSERT_TRUE(hestler_.Start("/bin/sh", {"-c", "exec \"$0\" 3>'" + fifo_ + "'", programs_ + "/Hestler"}));
        unsetenv("TAMBERLO_SHOWN_FD");
        const bool shown = testsupport::WaitUntil([&] {
            unsigned char byte = 0;
            pollfd wait{reader, POLLIN, 0};
            poll(&wait, 1, 100);
            return read(reader, &byte, 1) == 1;
        }, std::chrono::seconds(60));
        close(reader);
        ASSERT_TRUE(shown) << "Hestler showed no window";
    }
    // Presses Record where a user sees it, then picks the first job.
    void RecordFirstJob() {
        const int x = LaunchTypeSelectDialog::kButtonSideMargin + LaunchTypeSelectDialog::kButtonWidth / 2;
        const int y = LaunchTypeSelectDialog::kHeight - LaunchTypeSelectDialog::kButtonBottomMargin -
                      LaunchTypeSelectDialog::kButtonHeight / 2;
        // The buttons answer once the start-up's scan is done: pressed again
        // until the job list opens.
        const bool opened = testsupport::WaitUntil([&] {
            Xdotool({"search", "--sync", "--onlyvisible", "--name", LaunchTypeSelectDialog::kTitle, "mousemove",
                     "--window", "%1", std::to_string(x), std::to_string(y), "click", "1"});
            return testsupport::WaitUntil(
                [] { return Xdotool({"search", "--onlyvisible", "--name", "^Record A Session$"}); },
                std::chrono::seconds(2));
        }, std::chrono::seconds(60));
        ASSERT_TRUE(opened) << "Record did not open the job list";
        // The first row lies under the list's header.
        ASSERT_TRUE(Xdotool({"search", "--sync", "--onlyvisible", "--name", "^Record A Session$", "mousemove",
                             "--window", "%1", "60", "36", "click", "1"}));
        ASSERT_TRUE(testsupport::PressKeyIn("^Record A Session$", "Return"));
    }

    testsupport::PrivateSessionBus bus_;
    testsupport::TempDir dir_;
    std::unique_ptr<testsupport::XvfbDisplay> display_;
    std::string programs_, root_, fifo_;
    plat::proc::ChildProcess hestler_;
};

TEST_F(HestlerProgramTest, RecordPressedOnTheDisplayStartsTheRecorderAndThePlayer) {
    StartHestler();
    RecordFirstJob();
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        return plat::fs::Exists(programs_ + "/Ostravel.args") && plat::fs::Exists(programs_ + "/Pellucan.args");
    }));
    EXPECT_EQ(testsupport::ReadWholeFile(programs_ + "/Ostravel.args"), root_ + "/~hearing\n");
    EXPECT_EQ(testsupport::ReadWholeFile(programs_ + "/Pellucan.args"), "-autoload\n");
    autoloadfile::Record record;
    std::string reason;
    EXPECT_TRUE(autoloadfile::Read(autoloadfile::DefaultPath(), &record, &reason)) << reason;
    EXPECT_EQ(record.rootPath, root_ + "/hearing");
    ASSERT_TRUE(hestler_.Wait(60000)) << "Hestler did not end";
    EXPECT_EQ(hestler_.ExitCode(), 0);
}

// A recorder holds an instance slot of the settings folder (here this test
// process does, as a recorder would): Record is refused in a box and nothing
// starts; Hestler stays open, and once the recorder has ended Record starts
// it.
TEST_F(HestlerProgramTest, ARunningRecorderRefusesRecordAndHestlerStaysOpenToTryAgain) {
    RecorderInstanceSlot running;
    std::string error;
    ASSERT_EQ(running.Take(&error), RecorderInstanceSlot::Outcome::kTaken) << error;
    StartHestler();
    RecordFirstJob();
    // The refusal, in a message box titled with the program's name.
    ASSERT_TRUE(testsupport::PressKeyIn("^Hestler$", "Return"));
    EXPECT_FALSE(plat::fs::Exists(programs_ + "/Ostravel.args"));
    EXPECT_FALSE(plat::fs::Exists(programs_ + "/Pellucan.args"));
    EXPECT_FALSE(plat::fs::Exists(autoloadfile::DefaultPath()));

    running.Release();
    RecordFirstJob();
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        return plat::fs::Exists(programs_ + "/Ostravel.args") && plat::fs::Exists(programs_ + "/Pellucan.args");
    }));
    ASSERT_TRUE(hestler_.Wait(60000)) << "Hestler did not end";
    EXPECT_EQ(hestler_.ExitCode(), 0);
}

}  // namespace
