// The whole way a user takes: the installed recorder program, with Wendrow
// beside it, runs on an X display of the test's own with a private session
// bus; its File > Export > "All audio channels with video" is chosen with
// the keyboard (xdotool), which writes the exporter's settings for today's
// day, recorded by the engine, and starts Wendrow. Wendrow's question and
// folder picker are answered with the keyboard too; both programs keep their
// process logs in "log" beside them.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "CommonLibrary/ExporterSettingsFile.h"
#include "export/exporter/gui/tests/WendrowDay.h"
#include "platform/fmt/c_format.h"
#include "platform/proc/process.h"
#include "recorder/app/tests/InstalledProgram.h"
#include "recorder/app/tests/RecorderTestSetup.h"
#include "recorder/engine/video/tests/FfprobeRunner.h"
#include "export/exporter/gui/ExportStatusDialog.h"
#include "platform/gui/remembered_folders.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/wait_until.h"
#include "utilities/quillop/tests/XvfbDisplay.h"

namespace {

namespace fs = std::filesystem;
using wendrowtest::LogHolds;

// Ends a child the test started, however the test ends.
struct EndsChild {
    plat::proc::ChildProcess& child;
    ~EndsChild() {
        if (child.IsRunning()) child.Terminate(5000);
    }
};

// The processes running the program at path (the test's own installed copy,
// so no other run's processes match).
std::vector<pid_t> ProcessesRunning(const std::string& path) {
    std::vector<pid_t> pids;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code unreadable;
        const fs::path exe = fs::read_symlink(entry.path() / "exe", unreadable);
        if (!unreadable && exe == path) pids.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return pids;
}

// Ends the Wendrow the recorder started, should the test end before it did:
// asked first, killed when it has not ended within a generous grace.
struct EndsProgram {
    std::string path;
    ~EndsProgram() {
        for (const pid_t pid : ProcessesRunning(path)) ::kill(pid, SIGTERM);
        if (!testsupport::WaitUntil([&] { return ProcessesRunning(path).empty(); }, std::chrono::seconds(10)))
            for (const pid_t pid : ProcessesRunning(path)) ::kill(pid, SIGKILL);
    }
};

// The question as Wendrow's process log holds it ("" when it holds none).
std::string QuestionIn(const std::string& logFolder) {
    const std::string start = " * Export, Export ";
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(logFolder, error)) {
        const std::string text = testsupport::ReadWholeFile(entry.path());
        const size_t at = text.find(start);
        if (at == std::string::npos) continue;
        std::string question = text.substr(at + 11, text.find('\n', at) - at - 11);
        if (!question.empty() && question.back() == '\r') question.pop_back();
        return question;
    }
    return "";
}

class WendrowInstalledRecorder : public testsupport::ProgramBusTest {};

TEST_F(WendrowInstalledRecorder, TheExportMenuOfTheRunningRecorderExportsTodayThroughWendrowIntoTwoFiles) {
    if (!testsupport::XvfbDisplay::ToolsInstalled()) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    if (!FfprobeAvailable()) GTEST_SKIP() << "ffprobe is not installed";
    ASSERT_TRUE(bus_->Ok());
    ASSERT_EQ(setenv("PROGRAMDATA", dir_.file("data").c_str(), 1), 0);
    fs::create_directories(dir_.file("data"));
    ASSERT_TRUE(testsupport::WriteRecorderConfig("Tone", "", 2, 2));
    testsupport::XvfbDisplay display(dir_.path());
    ASSERT_TRUE(display.Ok());

    const std::string root = dir_.file("Rec");
    const double start = wendrowtest::TodayAtNoon();
    wendrowtest::RecordDay(root + "/Hearing/Recordings", "Hearing", start);
    testsupport::InstalledRecorder installed(dir_, "programs");
    const std::string wendrow = installed.folder + "/Wendrow";
    fs::copy_file(testsupport::BuildTreeFile(WENDROW_PROGRAM), wendrow);
    const std::string log = installed.folder + "/log";

    // The output folder was chosen with Wendrow's picker last time: it opens
    // there, so that Return chooses it.
    const std::string out = dir_.file("out");
    fs::create_directories(out);
    plat::gui::RememberFolder(ExportStatusDialog::kOutputFolders, out);
    plat::proc::ChildProcess recorder;
    ASSERT_TRUE(StartInside(recorder, installed.Program(), {root + "/~Hearing"}));
    EndsChild endRecorder{recorder};
    EndsProgram endWendrow{wendrow};
    ASSERT_TRUE(testsupport::WaitForRecorderStart(installed.LogFile()));

    // File (Alt+F opens it on its first entry), down past Connect Live,
    // Launch Player, Audio Processing, Runtime Options and Configuration to
    // Export, into its menu, and its first entry.
    ASSERT_TRUE(testsupport::PressKeyIn("^zaDivoruzi$", "alt+f"));
    plat::proc::ChildProcess keys;
    ASSERT_TRUE(keys.Start("/usr/bin/xdotool", {"key", "--clearmodifiers", "Down", "Down", "Down", "Down", "Down",
                                                "Right", "Return"}));
    ASSERT_TRUE(keys.Wait(60000));
    ASSERT_EQ(keys.ExitCode(), 0);
    ASSERT_TRUE(testsupport::WaitForLog(installed.LogFile(),
                                        " * Export Session with video, include all audio channels"));

    // What the command wrote for Wendrow: today's day of the job's
    // recordings, with video and every channel.
    exportersettingsfile::Record settings;
    ASSERT_TRUE(exportersettingsfile::Read(exportersettingsfile::DefaultPath(), &settings));
    EXPECT_EQ(fs::path(settings.mediaFolder).lexically_normal(),
              fs::path(root + "/Hearing/Recordings/").lexically_normal());
    EXPECT_EQ(settings.recorderName, "Hearing");
    EXPECT_EQ(plat::Format("%.2d/%.2d/%.4d", settings.month, settings.day, settings.year),
              wendrowtest::QuestionDate(start));
    EXPECT_TRUE(settings.includeVideo);
    EXPECT_FALSE(settings.mixAudioChannels);

    ASSERT_TRUE(testsupport::PressKeyIn("^Wendrow$", "Return"));  // Yes
    ASSERT_TRUE(testsupport::PressKeyIn("^Select an output folder to export to$", "Return"));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return LogHolds(log, " * Export, Export process complete."); },
                                       std::chrono::seconds(60)));
    // The completion box's OK ends Wendrow.
    ASSERT_TRUE(testsupport::PressKeyIn("^Wendrow$", "Return"));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return ProcessesRunning(wendrow).empty(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(LogHolds(log, " * ExitInstance"));

    // The total of the day's three recordings (4 s, 3 s and 3 s of audio,
    // give or take the encoder's frames), announced in seconds.
    const std::string question = QuestionIn(log);
    double total = 0.0;
    char unit[16] = "";
    ASSERT_EQ(std::sscanf(question.c_str(), "Export %lf %15s of recorded media", &total, unit), 2) << question;
    EXPECT_NEAR(total, 10.0, 0.4) << question;
    EXPECT_STREQ(unit, "seconds") << question;
    EXPECT_EQ(question, plat::Format("Export %.3f seconds of recorded media from session: \"Hearing\" on %s?", total,
                                     wendrowtest::QuestionDate(start).c_str()));
    EXPECT_TRUE(LogHolds(log, "STATUS: Audio files merged into AVI successfully"));
    const auto files = wendrowtest::AviFilesIn(out);
    ASSERT_EQ(files.size(), 2u);
    // The first holds the two close recordings back to back.
    EXPECT_NEAR(wendrowtest::ProbedDuration(files[0]), 7.0, 0.4);
    EXPECT_NEAR(wendrowtest::ProbedDuration(files[1]), 3.0, 0.4);

    StopAll();
    ASSERT_TRUE(recorder.Wait(60000)) << "the recorder did not stop";
    EXPECT_EQ(recorder.ExitCode(), 0);
}

}  // namespace
