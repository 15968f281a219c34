// Wendrow itself as the recorder starts it (no arguments, its settings file
// written by the recorder's writer), on an X display of the test's own with a
// private session bus, answered with the keyboard (xdotool). Its process log
// lies in "log" beside the program.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "CommonLibrary/ExporterSettingsFile.h"
#include "export/exporter/gui/tests/WendrowDay.h"
#include "platform/bus/tests/private_session_bus.h"
#include "platform/proc/process.h"
#include "recorder/engine/video/tests/FfprobeRunner.h"
#include "export/exporter/gui/ExportStatusDialog.h"
#include "platform/gui/remembered_folders.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/wait_until.h"
#include "utilities/quillop/tests/XvfbDisplay.h"

namespace {

namespace fs = std::filesystem;
using wendrowtest::AviFilesIn;
using wendrowtest::LogHolds;
using wendrowtest::ProbedDuration;

struct EndsChild {
    plat::proc::ChildProcess& child;
    ~EndsChild() {
        if (child.IsRunning()) child.Terminate(5000);
    }
};

TEST(WendrowProgram, ExportsTheRecordersDayOrStopsAtNoAndLogsWhatItDid) {
    if (!testsupport::XvfbDisplay::ToolsInstalled()) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    if (!FfprobeAvailable()) GTEST_SKIP() << "ffprobe is not installed";
    testsupport::TempDir dir;
    testsupport::PrivateSessionBus bus;
    ASSERT_TRUE(bus.Ok());
    ASSERT_EQ(setenv("PROGRAMDATA", dir.file("data").c_str(), 1), 0);
    fs::create_directories(dir.file("data"));
    const std::string root = dir.file("Job/Recordings");
    wendrowtest::RecordDay(root);
    testsupport::XvfbDisplay display(dir.path());
    ASSERT_TRUE(display.Ok());
    // An installed copy of its own, so its log folder is the test's.
    const std::string installed = dir.file("bin");
    fs::create_directories(installed);
    fs::copy_file(testsupport::BuildTreeFile(WENDROW_PROGRAM), installed + "/Wendrow");
    const std::string log = installed + "/log";

    struct Case {
        const char* what;
        const char* answer;  // the key for the question
        const char* end;     // the process log's last word on the export
        size_t files;
    };
    for (const Case& c : {Case{"yes", "Return", " * Export, Export process complete.", 2},
                          Case{"no", "Escape", " * Export, Export process cancelled.", 0}}) {
        SCOPED_TRACE(c.what);
        fs::remove_all(log);
        const std::string out = dir.file(std::string("out-") + c.what);
        fs::create_directories(out);
        exportersettingsfile::Record settings;
        settings.mediaFolder = root + "/";
        settings.recorderName = "Court";
        settings.year = 2024;
        settings.month = 4;
        settings.day = 22;
        ASSERT_TRUE(exportersettingsfile::Write(exportersettingsfile::DefaultPath(), settings));

        // Nothing chosen before: the folder picker opens in the home folder
        // (here the output folder), never in the working folder, so that
        // Return there chooses it (a typed path meets the picker's
        // completion).
        plat::proc::ChildProcess wendrow;
        ASSERT_TRUE(wendrow.Start("/usr/bin/env", {"HOME=" + out, "/bin/sh", "-c", "cd / && exec \"$0\"",
                                                   installed + "/Wendrow"}));
        EndsChild ends{wendrow};
        ASSERT_TRUE(testsupport::PressKeyIn("^Wendrow$", c.answer));
        if (c.files) {
            ASSERT_TRUE(testsupport::PressKeyIn("^Select an output folder to export to$", "Return"));
        }
        ASSERT_TRUE(testsupport::WaitUntil([&] { return LogHolds(log, c.end); }, std::chrono::seconds(60)));
        // The completion box's OK ends the program.
        ASSERT_TRUE(testsupport::PressKeyIn("^Wendrow$", "Return"));
        ASSERT_TRUE(wendrow.Wait(60000));
        EXPECT_EQ(wendrow.ExitCode(), 0);

        const auto files = AviFilesIn(out);
        ASSERT_EQ(files.size(), c.files);
        if (c.files) {
            // The next export's picker opens there.
            EXPECT_EQ(plat::gui::RememberedFolder(ExportStatusDialog::kOutputFolders), out);
        }
        if (c.files) {
            EXPECT_NEAR(ProbedDuration(files[0]), 7.0, 0.4);
            EXPECT_NEAR(ProbedDuration(files[1]), 3.0, 0.4);
            EXPECT_TRUE(LogHolds(log, "STATUS: Audio files merged into AVI successfully"));
        }
        EXPECT_TRUE(LogHolds(log, " * Export, session \"Court\" on 04/22/2024"));
    }

    // Ended by the session while its question is open: it ends at once, in
    // order, and has written nothing.
    fs::remove_all(log);
    plat::proc::ChildProcess wendrow;
    ASSERT_TRUE(wendrow.Start(installed + "/Wendrow", {}));
    EndsChild ends{wendrow};
    ASSERT_TRUE(testsupport::WaitUntil([&] { return LogHolds(log, " * Export, Export 10."); },
                                       std::chrono::seconds(60)));
    ASSERT_EQ(::kill(wendrow.Pid(), SIGTERM), 0);
    ASSERT_TRUE(wendrow.Wait(60000));
    EXPECT_EQ(wendrow.ExitCode(), 0);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return LogHolds(log, " * ExitInstance"); }));
}

}  // namespace
