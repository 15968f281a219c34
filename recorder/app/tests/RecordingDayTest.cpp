// A court day through the recorder's real window on the tone device: many
// recordings in one run (each with its own files and its Started/Stopped
// entries, the window alive in between), the keyboard stop that asks first,
// and a recordings root that cannot be written, told plainly and never shown
// as a recording.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/gui/message_box.h"
#include "recorder/app/AnnotateDialog.h"
#include "recorder/app/CMainFrmVantor.h"
#include "recorder/app/GUI_VirtualRecorder_CWnd.h"
#include "recorder/app/LostAudioBanner.h"
#include "recorder/app/RecorderSessionCommands.h"
#include "recorder/app/tests/FrameRecordingTest.h"
#include "tools/testsupport/build_tree.h"

namespace {

namespace fs = std::filesystem;
using State = RecordingSessionStatus::State;
using Kind = LostAudioNotice::Kind;

class RecordingDayTest : public FrameRecordingTest {
protected:
    static void SaveScreenshot(QWidget& widget, const char* name) {
        QApplication::processEvents();
        const QString folder = QString::fromStdString(testsupport::BuildTreeFile(SCREENSHOT_FOLDER));
        QDir().mkpath(folder);
        EXPECT_TRUE(widget.grab().toImage().save(folder + "/" + name)) << name;
    }
    static size_t Count(const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
    // Records until the session has handed out blocks more blocks, through
    // the Record command, and stops with the Stop command.
    static void RecordOnce(CMainFrmVantor& frame, uint64_t blocks) {
        const int stopped = frame.GetStoppedRecordingCount();
        ASSERT_TRUE(SpinUntil([&] { return frame.IsSessionOpen() && frame.GetSessionStatus().state == State::Open; }))
            << frame.GetStartupErrorText();
        ASSERT_TRUE(frame.OnCommand(cmd::kRecord));
        ASSERT_TRUE(SpinUntil([&] { return Recorded(frame, blocks); }));
        ASSERT_TRUE(SpinUntil([&] { return frame.GetRecorderPanel()->IsRecordButtonActive(); }));
        ASSERT_TRUE(frame.OnCommand(cmd::kStopRecording));
        ASSERT_TRUE(SpinUntil([&] { return frame.GetStoppedRecordingCount() == stopped + 1; }));
        EXPECT_FALSE(frame.GetRecorderPanel()->IsRecordButtonActive());
        ASSERT_TRUE(AnnotationsStored(frame));
    }
    // The files of every recording: one per channel, each complete, and the
    // recordings told apart by their file names (the start time).
    void ExpectRecordings(size_t recordings, size_t channels) {
        const std::vector<std::string> files = Files("Hearing/Recordings", ".mp3");
        EXPECT_EQ(files.size(), recordings * channels) << ::testing::PrintToString(files);
        std::set<std::string> starts;
        for (const std::string& file : files) {
            EXPECT_EQ(testsupport::IncompleteChannelFile(file), "") << file;
            // "<job>~<start>~...": the start names the recording.
            const std::string name = fs::path(file).filename().string();
            const size_t first = name.find('~');
            starts.insert(name.substr(first + 1, name.find('~', first + 1) - first - 1));
        }
        EXPECT_EQ(starts.size(), recordings) << ::testing::PrintToString(starts);
        const std::string database = DayDatabaseText();
        EXPECT_EQ(Count(database, "Recording Started"), recordings) << database;
        EXPECT_EQ(Count(database, "Recording Stopped"), recordings) << database;
    }
};

TEST_F(RecordingDayTest, RecordingsOfADayEachHaveTheirOwnFilesAndEntries) {
    struct Day {
        const char* name;
        int recordings;
        bool recess;               // 2 s between the first two recordings
        bool closeWhileRecording;  // one more recording, ended by the close
    };
    const Day days[] = {
        {"record, stop, record, stop", 2, false, false},
        {"record, a recess of 2 s, record, close while recording", 1, true, true},
        {"ten short recordings in a row", 10, false, false},
    };
    for (const Day& day : days) {
        SCOPED_TRACE(day.name);
        fs::remove_all(dir_.file("Hearing"));
        WriteConfig("Tone", "", 2, 2);
        plat::gui::ScriptedDialogs dialogs;
        if (day.closeWhileRecording) dialogs.Answer(plat::gui::kIdYes);  // to the close's question
        {
            CMainFrmVantor frame(dir_.path(), "Hearing");
            ASSERT_TRUE(frame.LoadFrame());
            frame.show();
            for (int r = 0; r < day.recordings; ++r) RecordOnce(frame, 15);
            if (day.recess) {
                // The window lives on between recordings: the meters and the
                // status box keep being updated, the device open again.
                const uint64_t updates = frame.GetGuiUpdateCount();
                const auto recessEnd = std::chrono::steady_clock::now() + std::chrono::seconds(2);
                ASSERT_TRUE(SpinUntil([&] { return std::chrono::steady_clock::now() >= recessEnd; }));
                EXPECT_GT(frame.GetGuiUpdateCount(), updates);
                EXPECT_TRUE(frame.GetStatusBox()->isVisible());
                EXPECT_TRUE(frame.GetCaptureStatus().opened);
            }
            if (day.closeWhileRecording) {
                ASSERT_TRUE(SpinUntil([&] { return frame.GetSessionStatus().state == State::Open; }));
                ASSERT_TRUE(frame.OnCommand(cmd::kRecord));
                ASSERT_TRUE(SpinUntil([&] { return Recorded(frame, 15); }));
                frame.close();
                ASSERT_TRUE(SpinUntil([&] { return !frame.isVisible(); }));
            } else {
                ASSERT_TRUE(SpinUntil([&] { return frame.IsSessionOpen(); }));
                frame.close();
            }
        }
        ExpectRecordings(static_cast<size_t>(day.recordings + (day.closeWhileRecording ? 1 : 0)), 2);
    }
}

// The keyboard's stop asks the button's question; No keeps the record going.
TEST_F(RecordingDayTest, TheKeyboardStopAsksStopRecordingAndStopsOnlyOnYes) {
    WriteConfig("Tone", "", 2, 2);
    plat::gui::ScriptedDialogs dialogs;
    dialogs.Answer(plat::gui::kIdNo);
    dialogs.Answer(plat::gui::kIdYes);
    CMainFrmVantor frame(dir_.path(), "Hearing");
    ASSERT_TRUE(frame.LoadFrame());
    frame.show();
    QApplication::setActiveWindow(&frame);
    ASSERT_TRUE(SpinUntil([&] { return frame.IsSessionOpen(); })) << frame.GetStartupErrorText();
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &frame, Qt::Key_R,
                    Qt::ControlModifier);
    ASSERT_TRUE(SpinUntil([&] { return Recorded(frame, 15); }));
    ASSERT_TRUE(dialogs.Messages().empty());

    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &frame, Qt::Key_T,
                    Qt::ControlModifier);
    ASSERT_EQ(dialogs.Messages().size(), 1u);
    EXPECT_EQ(dialogs.Messages()[0].text, "Stop Recording?");
    EXPECT_EQ(dialogs.Messages()[0].buttons, plat::gui::Buttons::YesNo);
    const uint64_t blocks = frame.GetSessionStatus().blocksHandedOut;
    ASSERT_TRUE(SpinUntil([&] { return Recorded(frame, blocks + 5); })) << "No must keep the recording going";
    EXPECT_EQ(frame.GetStoppedRecordingCount(), 0);

    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &frame, Qt::Key_T,
                    Qt::ControlModifier);
    ASSERT_EQ(dialogs.Messages().size(), 2u);
    ASSERT_TRUE(SpinUntil([&] { return frame.GetStoppedRecordingCount() == 1; }));
    // The stop's entry reaches the day database off the window's thread.
    ASSERT_TRUE(AnnotationsStored(frame));
    ExpectRecordings(1, 2);
    // Outside a recording the key asks nothing.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &frame, Qt::Key_T,
                    Qt::ControlModifier);
    EXPECT_EQ(dialogs.Messages().size(), 2u);
    frame.close();
}

// A root nothing can be written to (here under /proc, which even root cannot
// write): said at start with the folder's path, in a strip that shows every
// line, and Record then starts nothing that looks like a recording.
TEST_F(RecordingDayTest, AnUnwritableRootIsToldAtStartAndRecordStartsNothing) {
    WriteConfig("Tone", "", 2, 2);
    const std::string root = "/proc/tamberlo-no-such-root/";
    const std::string folder = root + "Hearing/Recordings/";
    CMainFrmVantor frame(root, "Hearing");
    CollectLog(frame);
    ASSERT_TRUE(frame.LoadFrame());
    frame.show();
    ASSERT_TRUE(SpinUntil([&] { return frame.IsSessionOpen(); })) << frame.GetStartupErrorText();
    ASSERT_TRUE(SpinUntil([&] {
        const LostAudioBanner* banner = frame.GetLostAudioBanner();
        return banner && banner->isVisible() && banner->GetNotice().kind == Kind::Warning;
    }));
    const LostAudioBanner& banner = *frame.GetLostAudioBanner();
    EXPECT_EQ(banner.GetNotice().headline, "WARNING: Nothing can be recorded");
    EXPECT_NE(banner.GetNotice().detail.find(folder), std::string::npos) << banner.GetNotice().detail;
    EXPECT_EQ(frame.GetStartupErrorText(), "");  // the device itself is fine
    // Every line of both texts fits: the strip grew for the path.
    const LostAudioBanner::Lines lines = LostAudioBanner::Measure(banner.GetNotice(), banner.width());
    EXPECT_GE(banner.height(), lines.headline + lines.detail);
    EXPECT_GT(lines.detail, 20) << "the path should take a second line";
    EXPECT_EQ(frame.GetAnnotationWindow()->geometry().top(), banner.geometry().bottom() + 1);
    SaveScreenshot(frame, "unwritable-root.png");

    // Record: refused, nothing shown as recording.
    ASSERT_TRUE(frame.OnCommand(cmd::kRecord));
    ASSERT_TRUE(SpinUntil([&] { return log_.CountLinesWith("ERROR: Recording failed to start: ") >= 1; }))
        << "the start was not refused";
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    EXPECT_EQ(frame.GetSessionStatus().state, State::Open);
    EXPECT_FALSE(frame.GetRecorderPanel()->IsRecordButtonActive());
    EXPECT_EQ(frame.GetSessionStatus().recordingsFolderError.rfind("the recordings folder " + folder, 0), 0u)
        << frame.GetSessionStatus().recordingsFolderError;
    EXPECT_TRUE(frame.GetLostAudioBanner()->isVisible());
    EXPECT_FALSE(fs::exists(folder));
    frame.close();
}

// The same folder check answers for any folder: made when missing, refused
// with the reason when it cannot be written.
TEST(RecordingsFolderCheck, MakesTheFolderOrSaysWhyNot) {
    testsupport::TempDir dir;
    ASSERT_TRUE(testsupport::WriteWholeFile(dir.file("a-file"), "x"));
    struct Case {
        std::string folder;
        bool ok;
        const char* reason;
    };
    const Case cases[] = {
        {dir.file("new/Job/Recordings/"), true, ""},
        {dir.file("a-file/Job/Recordings/"), false, "Not a directory"},
        {"/proc/tamberlo-no-such-root/Job/Recordings/", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        std::string error;
        EXPECT_EQ(RecordingSession::CheckRecordingsFolder(c.folder, &error), c.ok) << error;
        if (c.ok) {
            EXPECT_TRUE(fs::is_directory(c.folder));
            EXPECT_TRUE(fs::is_empty(c.folder)) << "the probe file must not stay";
        } else {
            EXPECT_EQ(error.rfind("the recordings folder " + c.folder + " cannot be written: ", 0), 0u) << error;
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        }
    }
}

}  // namespace
