// The recorder window tells the clerk when audio is being lost: a recording
// through the real window onto a small disk that fills up and frees again
// shows a red warning while the disk is full, then how much audio was lost,
// and after the stop what the recording lost, until the next one starts;
// each is logged once. A disk that turns read-only is told alike.
#include <gtest/gtest.h>

#include <QDir>

#include "recorder/app/AnnotateDialog.h"
#include "recorder/app/CMainFrmVantor.h"
#include "recorder/app/GUI_VirtualRecorder_CWnd.h"
#include "recorder/app/LostAudioBanner.h"
#include "recorder/app/RecorderSessionCommands.h"
#include "recorder/app/tests/FrameRecordingTest.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/small_disk.h"

namespace {

using Kind = LostAudioNotice::Kind;
using State = RecordingSessionStatus::State;

class LostAudioWindowTest : public FrameRecordingTest {
protected:
    void SetUp() override {
        FrameRecordingTest::SetUp();
        std::string why;
        if (!disk_.Mount(dir_.file("disk"), 8u << 20, &why)) GTEST_SKIP() << why;
        WriteConfig("Tone", "", 2, 2);
    }
    static void SaveScreenshot(CMainFrmVantor& frame, const char* name) {
        QApplication::processEvents();
        const QString folder = QString::fromStdString(testsupport::BuildTreeFile(SCREENSHOT_FOLDER));
        QDir().mkpath(folder);
        EXPECT_TRUE(frame.grab().toImage().save(folder + "/" + name)) << name;
    }
    static bool Shows(CMainFrmVantor& frame, Kind kind) {
        const LostAudioBanner* banner = frame.GetLostAudioBanner();
        return banner && banner->isVisible() && banner->GetNotice().kind == kind;
    }
    // The strip stands between the panel and the annotation strip, covering
    // neither.
    static void ExpectStacked(CMainFrmVantor& frame) {
        const QRect panel = frame.GetRecorderPanel()->geometry();
        const QRect strip = frame.GetLostAudioBanner()->geometry();
        const QRect notes = frame.GetAnnotationWindow()->geometry();
        EXPECT_EQ(strip.top(), panel.bottom() + 1);
        EXPECT_EQ(strip.width(), panel.width());
        EXPECT_EQ(notes.top(), strip.bottom() + 1);
        EXPECT_GE(frame.GetClientArea()->height(), notes.bottom() + 1);
    }

    testsupport::SmallDisk disk_;
};

TEST_F(LostAudioWindowTest, AFullDiskShowsARedWarningThenHowMuchWasLostUntilTheRecordingStops) {
    CMainFrmVantor frame(disk_.Folder(), "Hearing");
    CollectLog(frame);
    ASSERT_TRUE(frame.LoadFrame());
    ASSERT_TRUE(SpinUntil([&] { return frame.IsSessionOpen() || !frame.GetStartupErrorText().empty(); }));
    ASSERT_TRUE(frame.IsSessionOpen()) << frame.GetStartupErrorText();
    ASSERT_TRUE(frame.OnCommand(cmd::kRecord));
    ASSERT_TRUE(SpinUntil([&] { return Recorded(frame, 20); }));
    EXPECT_TRUE(frame.GetLostAudioBanner() == nullptr || frame.GetLostAudioBanner()->isHidden());

    ASSERT_TRUE(disk_.Fill());
    ASSERT_TRUE(SpinUntil([&] { return Shows(frame, Kind::Warning); }))
        << "no warning; the engine reports " << frame.GetSessionStatus().recorders[0].gaps.size() << " gaps";
    const std::string warning = frame.GetLostAudioBanner()->GetNotice().headline;
    EXPECT_EQ(warning, "WARNING: The disk is full");
    EXPECT_EQ(frame.GetLostAudioBanner()->GetNotice().detail.rfind("Audio is not being recorded since ", 0), 0u);
    ExpectStacked(frame);
    SaveScreenshot(frame, "lost-audio-warning.png");

    ASSERT_TRUE(disk_.Free());
    ASSERT_TRUE(SpinUntil([&] { return Shows(frame, Kind::Lost); }));
    const std::string lost = frame.GetLostAudioBanner()->GetNotice().headline;
    EXPECT_EQ(lost.rfind("Audio lost in this recording: ", 0), 0u) << lost;
    EXPECT_NE(frame.GetLostAudioBanner()->GetNotice().detail.find("because the disk was full."), std::string::npos);
    ExpectStacked(frame);
    SaveScreenshot(frame, "lost-audio-lost.png");
    // The line stays while the recording goes on.
    const uint64_t resumed = frame.GetSessionStatus().blocksHandedOut;
    ASSERT_TRUE(SpinUntil([&] { return Recorded(frame, resumed + 20); }));
    EXPECT_TRUE(Shows(frame, Kind::Lost));

    ASSERT_TRUE(frame.OnCommand(cmd::kStopRecording));
    ASSERT_TRUE(SpinUntil([&] { return frame.GetStoppedRecordingCount() >= 1; }));
    ASSERT_NE(frame.GetLastStoppedStatus(), nullptr);
    const size_t gaps = frame.GetLastStoppedStatus()->recorders[0].gaps.size();
    // After the stop the strip says what the recording lost, until the next
    // recording starts.
    ASSERT_TRUE(SpinUntil([&] { return frame.IsSessionOpen(); }));
    ASSERT_TRUE(Shows(frame, Kind::Lost));
    const std::string after = frame.GetLostAudioBanner()->GetNotice().headline;
    EXPECT_EQ(after.rfind("The last recording lost ", 0), 0u) << after;
    EXPECT_NE(frame.GetLostAudioBanner()->GetNotice().detail.find("because the disk was full."), std::string::npos);
    ExpectStacked(frame);
    SaveScreenshot(frame, "lost-audio-after-stop.png");
    ASSERT_TRUE(frame.OnCommand(cmd::kRecord));
    ASSERT_TRUE(SpinUntil([&] { return Recorded(frame, 5); }));
    ASSERT_TRUE(SpinUntil([&] { return frame.GetLostAudioBanner()->isHidden(); }));
    EXPECT_EQ(frame.GetAnnotationWindow()->geometry().top(), frame.GetRecorderPanel()->geometry().bottom() + 1);
    ASSERT_TRUE(frame.OnCommand(cmd::kStopRecording));
    ASSERT_TRUE(SpinUntil([&] { return frame.GetStoppedRecordingCount() >= 2; }));
    EXPECT_TRUE(frame.GetLostAudioBanner()->isHidden());

    // Once each, however many seconds the notices stood.
    ASSERT_GE(gaps, 1u);
    ASSERT_TRUE(logOwner_->StopProcessingThread());
    EXPECT_EQ(log_.CountLinesWith("WARNING: The disk is full"), gaps);
    EXPECT_EQ(log_.CountLinesWith("Audio lost in this recording (Court1)"), gaps);
}

}  // namespace
