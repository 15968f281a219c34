// The recorder's export command starts the real Wendrow for today's session
// day, recorded by the engine: the recorder window runs in this process on
// an X display of the test's own, with a private session bus; Wendrow is
// answered with the keyboard (xdotool) and keeps its process log beside it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "export/exporter/gui/tests/WendrowDay.h"
#include "platform/bus/tests/private_session_bus.h"
#include "platform/messages/tests/spin_events.h"
#include "recorder/app/CMainFrmVantor.h"
#include "recorder/app/RecorderCommands.h"
#include "recorder/app/tests/RecorderTestSetup.h"
#include "recorder/engine/video/tests/FfprobeRunner.h"
#include "export/exporter/gui/ExportStatusDialog.h"
#include "platform/gui/remembered_folders.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/wait_until.h"
#include "utilities/quillop/tests/XvfbDisplay.h"

namespace {

namespace fs = std::filesystem;
using wendrowtest::LogHolds;

TEST(WendrowRecorder, TheRecordersExportCommandStartsWendrowWhichExportsTodayIntoTwoFiles) {
    if (!testsupport::XvfbDisplay::ToolsInstalled()) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    if (!FfprobeAvailable()) GTEST_SKIP() << "ffprobe is not installed";
    testsupport::TempDir dir;
    testsupport::PrivateSessionBus bus;
    ASSERT_TRUE(bus.Ok());
    testsupport::XvfbDisplay display(dir.path());
    ASSERT_TRUE(display.Ok());
    ASSERT_EQ(setenv("PROGRAMDATA", dir.file("data").c_str(), 1), 0);
    ASSERT_TRUE(testsupport::WriteRecorderConfig("Tone", "", 2, 2));
    static int argc = 1;
    static char name[] = "exporter_recorder_test";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);

    const std::string root = dir.file("Rec");
    const double start = wendrowtest::TodayAtNoon();
    wendrowtest::RecordDay(root + "/Hearing/Recordings", "Hearing", start);
    const std::string programs = dir.file("programs");
    fs::create_directories(programs);
    fs::copy_file(testsupport::BuildTreeFile(WENDROW_PROGRAM), programs + "/Wendrow");
    const std::string log = programs + "/log";
    // The output folder was chosen with the picker last time: it opens
    // there, and Return chooses it.
    const std::string out = dir.file("out");
    fs::create_directories(out);
    plat::gui::RememberFolder(ExportStatusDialog::kOutputFolders, out);

    {
        CMainFrmVantor frame(root, "Hearing");
        frame.SetSuiteProgramFolder(programs);
        ASSERT_TRUE(frame.LoadFrame());
        frame.show();
        ASSERT_TRUE(testsupport::SpinEventsUntil([&] { return frame.IsSessionOpen(); }, 60000))
            << frame.GetStartupErrorText();
        ASSERT_TRUE(frame.OnCommand(cmd::kExportAllChannels));
        ASSERT_TRUE(testsupport::PressKeyIn("^Wendrow$", "Return"));  // Yes
        ASSERT_TRUE(testsupport::PressKeyIn("^Select an output folder to export to$", "Return"));
        ASSERT_TRUE(testsupport::WaitUntil([&] { return LogHolds(log, " * Export, Export process complete."); },
                                           std::chrono::seconds(60)));
        ASSERT_TRUE(testsupport::PressKeyIn("^Wendrow$", "Return"));
        ASSERT_TRUE(testsupport::WaitUntil([&] { return LogHolds(log, " * ExitInstance"); },
                                           std::chrono::seconds(60)));
        frame.close();
    }

    // The total of the day's three recordings, announced in seconds.
    const std::string date = wendrowtest::QuestionDate(start);
    EXPECT_TRUE(LogHolds(log, " seconds of recorded media from session: \"Hearing\" on " + date + "?"));
    EXPECT_TRUE(LogHolds(log, " * Export, Export 10."));
    EXPECT_TRUE(LogHolds(log, "STATUS: Audio files merged into AVI successfully"));
    const auto files = wendrowtest::AviFilesIn(out);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_NEAR(wendrowtest::ProbedDuration(files[0]), 7.0, 0.4);
    EXPECT_NEAR(wendrowtest::ProbedDuration(files[1]), 3.0, 0.4);
}

}  // namespace
