// The recorder window records through the recording session: configuration
// loaded and completed, record and stop commands, the close while recording,
// and the start-up failures that leave the window open with an error text.
#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <signal.h>
#include <sstream>
#include <string>
#include <vector>

#include "CommonLibrary/CCoreRecorderConfig.h"
#include "CommonLibrary/CRecorderConfig.h"
#include "CommonLibrary/ChxVirtualChannel.h"
#include "CommonLibrary/CoreRecorderConfigFile.h"
#include "platform/fs/fs.h"
#include "platform/gui/message_box.h"
#include "platform/gui/tests/message_box_keys.h"
#include "platform/messages/tests/spin_events.h"
#include "recorder/app/CMainFrmVantor.h"
#include "recorder/app/tests/FrameRecordingTest.h"
#include "recorder/app/GUI_VirtualRecorder_CWnd.h"
#include "recorder/app/RecorderSessionCommands.h"
#include "recorder/engine/session/RecordingSession.h"
#include "recorder/engine/tests/Mp3TestSupport.h"
#include "tools/testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;

class RecordingSystemTest : public FrameRecordingTest {
protected:
    // The tone device gives input c 440 Hz x (c + 1).
    void ExpectChannelTones(size_t channels) {
        std::vector<double> frequencies;
        for (size_t c = 0; c < channels; ++c) frequencies.push_back(440.0 * double(c + 1));
        FrameRecordingTest::ExpectChannelTones(frequencies, false);
    }
};

TEST_F(RecordingSystemTest, RecordAndStopCommandsWriteChannelFilesOfTheFedTonesAndTrimExtraChannels) {
    // Three channels configured on a device with two inputs: the third goes.
    WriteConfig("Tone", "", 2, 3);
    CMainFrmVantor frame(dir_.path(), "Hearing");
    ASSERT_TRUE(frame.LoadFrame());
    ASSERT_TRUE(SpinUntil([&] { return frame.IsSessionOpen(); })) << frame.GetStartupErrorText();
    EXPECT_EQ(frame.GetConfig().GetVirtualRecorderConfiguration(0)->GetChannelCount(), 2);
    CCoreRecorderConfig saved;
    IAmLoggable logger("test");
    ASSERT_EQ(corerecorderconfigfile::Load(corerecorderconfigfile::DefaultPath(), &saved, &logger),
              corerecorderconfigfile::LoadResult::kLoaded);
    ASSERT_EQ(saved.GetVirtualRecorderConfigurationCount(), 1);
    EXPECT_EQ(saved.GetVirtualRecorderConfiguration(0)->GetChannelCount(), 2);

    ASSERT_TRUE(frame.OnCommand(cmd::kRecord));
    ASSERT_TRUE(SpinUntil([&] { return Recorded(frame, 20); }));
    ASSERT_TRUE(SpinUntil([&] { return frame.GetRecorderPanel()->IsRecordButtonActive(); }));
    ASSERT_TRUE(frame.OnCommand(cmd::kStopRecording));
    ASSERT_TRUE(SpinUntil([&] { return frame.GetStoppedRecordingCount() >= 1; }));
    EXPECT_TRUE(SpinUntil([&] { return !frame.GetRecorderPanel()->IsRecordButtonActive(); }));
    // The entries are stored on a worker: the day database is read once
    // they are.
    ASSERT_TRUE(AnnotationsStored(frame));
    ExpectChannelTones(2);
    const std::string database = DayDatabaseText();
    EXPECT_NE(database.find("Recording Started"), std::string::npos) << database;
    EXPECT_NE(database.find("Recording Stopped"), std::string::npos) << database;
    frame.close();
}

TEST_F(RecordingSystemTest, ClosingWhileRecordingAsksAndOnYesClosesOnlyOnceEveryFileIsComplete) {
    WriteConfig("Tone", "", 2, 2);
    CMainFrmVantor frame(dir_.path(), "Hearing");
    ASSERT_TRUE(frame.LoadFrame());
    frame.show();
    ASSERT_TRUE(SpinUntil([&] { return frame.IsSessionOpen(); })) << frame.GetStartupErrorText();
    // The panel's record button asks for the start.
    frame.GetRecorderPanel()->OnRecordButton();
    ASSERT_TRUE(SpinUntil([&] { return Recorded(frame, 15); }));

    // The question at the keyboard: Enter is No, and the hearing goes on
    // recording.
    {
        plat::gui::test::KeysForNextMessageBox keys(Qt::Key_Return);
        frame.close();
        EXPECT_TRUE(keys.Pressed());
        EXPECT_EQ(keys.Text(), "A Recording is still in progress, do you want to stop recording and exit?");
    }
    EXPECT_TRUE(frame.isVisible());
    EXPECT_EQ(frame.GetSessionStatus().state, RecordingSessionStatus::State::Recording);

    plat::gui::ScriptedDialogs dialogs;
    dialogs.Answer(plat::gui::kIdNo);
    dialogs.Answer(plat::gui::kIdYes);
    frame.close();  // No: keeps recording
    ASSERT_EQ(dialogs.Messages().size(), 1u);
    EXPECT_EQ(dialogs.Messages()[0].text, "A Recording is still in progress, do you want to stop recording and exit?");
    EXPECT_EQ(dialogs.Messages()[0].defaultAnswer, plat::gui::kIdNo);
    EXPECT_TRUE(frame.isVisible());
    EXPECT_EQ(frame.GetSessionStatus().state, RecordingSessionStatus::State::Recording);

    frame.close();  // Yes: the stop runs, the window closes when it is complete
    EXPECT_EQ(dialogs.Messages().size(), 2u);
    ASSERT_TRUE(SpinUntil([&] { return !frame.isVisible(); }));
    EXPECT_FALSE(frame.IsSessionOpen());
    ASSERT_TRUE(AnnotationsStored(frame));
    ExpectChannelTones(2);
    EXPECT_NE(DayDatabaseText().find("Recording Stopped"), std::string::npos);
}

TEST_F(RecordingSystemTest, AStartThatCannotRecordLeavesTheWindowOpenWithTheErrorText) {
    struct Case {
        std::string type, device;
        int32_t channels;
        std::string text;  // the panel's text starts with it
    };
    const std::vector<Case> cases = {
        {"ASIO", "NoSuchDriver", 2, "ERROR: ASIO Driver 'NoSuchDriver' Failed to open!"},
        {"Carrier Pigeon", "x", 2, "ERROR: Unknown capture device type 'Carrier Pigeon'!"},
        // Settings the recorder will not take are kept as they are: nothing
        // is saved over them and the panel says why.
        {"Tone", "", 65, "ERROR: " + corerecorderconfigfile::DefaultPath() + ": recorder "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const std::string path = corerecorderconfigfile::DefaultPath();
        fs::remove_all(path);
        WriteConfig(c.type, c.device, c.channels, c.channels);
        std::string before;
        ASSERT_TRUE(plat::fs::ReadFile(path, &before));
        CMainFrmVantor frame(dir_.path(), "Hearing");
        ASSERT_TRUE(frame.LoadFrame());
        frame.show();
        ASSERT_TRUE(SpinUntil([&] { return !frame.GetStartupErrorText().empty(); }));
        EXPECT_EQ(frame.GetStartupErrorText().rfind(c.text, 0), 0u) << frame.GetStartupErrorText();
        EXPECT_FALSE(frame.IsSessionOpen());
        EXPECT_TRUE(frame.isVisible());
        EXPECT_TRUE(Files("Hearing/Recordings", ".mp3").empty());
        frame.close();
        if (c.channels > 2) {
            std::string after;
            ASSERT_TRUE(plat::fs::ReadFile(path, &after));
            EXPECT_EQ(after, before);
        }
        fs::remove_all(path);
    }
}

TEST_F(RecordingSystemTest, OtherProgramsStartFromTheRecordersFolderOrFailWithoutStoppingIt) {
    WriteConfig("Tone", "", 2, 2);
    // The suite's other programs are not in its program folder (an empty
    // one: a build folder may hold a link to the player): each start fails,
    // the documents are still written and the recorder goes on.
    plat::gui::ScriptedDialogs dialogs;
    CMainFrmVantor frame(dir_.path(), "Hearing");
    const std::string programs = dir_.file("programs");
    ASSERT_TRUE(fs::create_directories(programs));
    frame.SetSuiteProgramFolder(programs);
    ASSERT_TRUE(frame.LoadFrame());
    const std::string settings = fs::path(corerecorderconfigfile::DefaultPath()).parent_path().string();
    EXPECT_FALSE(frame.LaunchPlayer(dir_.path(), "Hearing", 2026, 3, 4));
    EXPECT_NE(testsupport::ReadWholeFile(settings + "/vindrel_autoload.xml").find(dir_.path() + "/Hearing"),
              std::string::npos);
    ASSERT_EQ(dialogs.Messages().size(), 1u);
    EXPECT_EQ(dialogs.Messages()[0].text.rfind("CreateProcess failed (2).\n", 0), 0u) << dialogs.Messages()[0].text;
    EXPECT_FALSE(frame.LaunchMediaExporter("/a/", "Hearing", 2026, 3, 4, true, false, 20));
    EXPECT_FALSE(frame.LaunchMediaExporter("/b/", "Hearing", 2026, 3, 5, true, true, 20));
    const std::string exporter = testsupport::ReadWholeFile(settings + "/ExporterSettings.xml");
    EXPECT_NE(exporter.find("<mediaFolder>/b/</mediaFolder>"), std::string::npos) << exporter;

    // The speech-recognition program: one per channel on its day folder,
    // each ended on close, also when it ignores the request to end.
    const std::string asr = dir_.file("asr.sh");
    const std::string seen = dir_.file("asr-seen.txt");
    ASSERT_TRUE(testsupport::WriteWholeFile(
        asr, "#!/bin/sh\ntrap '' TERM\necho \"$1 $$\" >> '" + seen + "'\nexec sleep 600\n"));
    fs::permissions(asr, fs::perms::owner_all);
    ASSERT_EQ(setenv("TAMBERLO_ASR_PROGRAM", asr.c_str(), 1), 0);
    EXPECT_EQ(frame.LaunchAsrProcessor(dir_.path(), "Hearing", 3, 2026, 3, 4), 3);
    unsetenv("TAMBERLO_ASR_PROGRAM");
    EXPECT_EQ(frame.GetAsrProcessCount(), 3);
    ASSERT_TRUE(SpinUntil([&] {
        const std::string text = testsupport::ReadWholeFile(seen);
        return std::count(text.begin(), text.end(), '\n') == 3;
    }));
    const std::string folders = testsupport::ReadWholeFile(seen);
    for (const char* channel : {"000", "001", "002"})
        EXPECT_NE(folders.find(dir_.path() + "/Hearing/asr/" + channel + "/20260304"), std::string::npos) << folders;
    bool closed = false;
    frame.SetOnClosed([&] { closed = true; });
    frame.close();
    // The programs end on the close worker; the close completes after them.
    ASSERT_TRUE(SpinUntil([&] { return closed; }));
    EXPECT_EQ(frame.GetAsrProcessCount(), 0);
    std::istringstream lines(folders);
    for (std::string folder, pid; lines >> folder >> pid;)
        EXPECT_NE(::kill(std::stoi(pid), 0), 0) << "program " << pid << " still runs";
}

}  // namespace
