// "Kestrane2_StopServices" sent over the bus while the recorder program
// records: every channel file is completed, the day database notes the stop,
// and the program ends. The program runs on an X display of the test's own
// (Xvfb), where the record key is typed as a user would (xdotool).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/proc/process.h"
#include "recorder/app/tests/InstalledProgram.h"
#include "recorder/app/tests/RecorderTestSetup.h"
#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/wait_until.h"
#include "utilities/quillop/tests/XvfbDisplay.h"

namespace {

namespace fs = std::filesystem;

using testsupport::EndsChild;

using StopServicesTest = testsupport::ProgramBusTest;

TEST_F(StopServicesTest, StopServicesWhileRecordingCompletesEveryFileAndEndsTheProgram) {
    ASSERT_TRUE(bus_->Ok());
    testsupport::XvfbDisplay display(dir_.path());
    if (!display.Ok()) GTEST_SKIP() << display.Why();

    ASSERT_EQ(setenv("PROGRAMDATA", dir_.file("data").c_str(), 1), 0);
    ASSERT_TRUE(testsupport::WriteRecorderConfig("Tone", "", 2, 2));

    testsupport::InstalledRecorder installed(dir_, "r");
    const std::string root = dir_.file("Rec");
    plat::proc::ChildProcess recorder;
    ASSERT_TRUE(StartInside(recorder, installed.Program(), {root + "/~Hearing"}));
    EndsChild endRecorder{recorder};
    ASSERT_TRUE(testsupport::WaitForRecorderStart(installed.LogFile()));

    // Record (Ctrl+R on the recorder's window).
    ASSERT_TRUE(testsupport::PressKeyIn("^zaDivoruzi$", "ctrl+r"));
    const std::string recordings = root + "/Hearing/Recordings";
    // At least two seconds in each channel file (4000 bytes a second).
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] {
            const auto files = testsupport::FilesBelow(recordings, ".mp3");
            if (files.size() != 2) return false;
            for (const std::string& file : files)
                if (testsupport::ReadWholeFile(file).size() < 8000) return false;
            return true;
        },
        std::chrono::seconds(60)));

    StopAll();
    ASSERT_TRUE(recorder.Wait(60000)) << "the recorder did not end";
    EXPECT_EQ(recorder.ExitCode(), 0);

    const auto files = testsupport::FilesBelow(recordings, ".mp3");
    ASSERT_EQ(files.size(), 2u);
    for (const std::string& file : files) EXPECT_EQ(testsupport::IncompleteChannelFile(file), "");
    std::string database;
    for (const std::string& file : testsupport::FilesBelow(root + "/Hearing/Databases", ".xml"))
        database += testsupport::ReadWholeFile(file);
    EXPECT_NE(database.find("Recording Started"), std::string::npos) << database;
    EXPECT_NE(database.find("Recording Stopped"), std::string::npos) << database;
    const auto messages = testsupport::LogMessages(installed.LogFile());
    EXPECT_TRUE(testsupport::Contains(messages, " * OnStopServices"));
    EXPECT_TRUE(testsupport::Contains(messages, " * OnStop, recording stopped, device closed"));
    EXPECT_TRUE(testsupport::Contains(messages, " * OnClose"));
}

}  // namespace
