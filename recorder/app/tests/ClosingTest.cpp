// The recorder window's close while its capture device takes its time to
// close: the window keeps answering and shows that it is closing, and the
// close ends in order once the device has closed.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <filesystem>
#include <signal.h>
#include <sstream>
#include <string>

#include "platform/bus/suite_bus.h"
#include "platform/bus/suite_messages.h"
#include "platform/messages/message_target.h"
#include "platform/messages/qt_target.h"
#include "platform/sync/event.h"
#include "recorder/app/AnnotateDialog.h"
#include "recorder/app/CMainFrmVantor.h"
#include "recorder/app/RecorderCommands.h"
#include "recorder/app/tests/FrameRecordingTest.h"
#include "recorder/app/tests/RecorderStopListener.h"
#include "recorder/engine/CaptureDeviceType.h"
#include "tools/testsupport/build_tree.h"

namespace {

namespace fs = std::filesystem;

// The tone device kind with a close that waits until the test releases it
// (or a minute passes, so that a close that waits on the GUI thread fails
// the test instead of hanging it). Restored when the holder goes.
class HeldToneClose {
public:
    HeldToneClose() {
        const CaptureDeviceType* row = CaptureDeviceTypes::Find("tone");
        EXPECT_NE(row, nullptr);
        if (!row) return;
        original_ = *row;
        CaptureDeviceType held = *row;
        held.stopAndClose = &StopAndClose;
        CaptureDeviceTypes::Register(held);
    }
    ~HeldToneClose() {
        Release();
        if (original_.name) CaptureDeviceTypes::Register(original_);
    }
    static bool Entered() { return entered_.IsSet(); }
    static void Release() { release_.Set(); }
    // The close returned because the test released it, not by its deadline.
    static bool ReleasedInTime() { return releasedInTime_.load(); }

private:
    static bool StopAndClose() {
        entered_.Set();
        releasedInTime_ = release_.Wait(60000);
        return original_.stopAndClose();
    }
    static inline CaptureDeviceType original_{};
    static inline plat::Event entered_{plat::EventReset::Manual};
    static inline plat::Event release_{plat::EventReset::Manual};
    static inline std::atomic<bool> releasedInTime_{false};
};

class ClosingTest : public FrameRecordingTest {};

TEST_F(ClosingTest, TheWindowAnswersWhileTheDeviceClosesAndTheCloseEndsInOrderOnceItHas) {
    ASSERT_TRUE(bus_->Ok());
    WriteConfig("Tone", "", 2, 2);
    // Another program of the suite hears the stop.
    RecorderStopListener listener;
    ASSERT_TRUE(listener.Connect());

    CMainFrmVantor frame(dir_.path(), "Hearing");
    CollectLog(frame);
    ASSERT_TRUE(frame.LoadFrame());
    frame.show();
    ASSERT_TRUE(SpinUntil([&] { return frame.IsSessionOpen(); })) << frame.GetStartupErrorText();

    // Two speech-recognition programs that ignore the request to end.
    const std::string asr = dir_.file("asr.sh");
    const std::string seen = dir_.file("asr-seen.txt");
    ASSERT_TRUE(testsupport::WriteWholeFile(asr, "#!/bin/sh\ntrap '' TERM\necho \"$1 $$\" >> '" + seen +
                                                     "'\nexec sleep 600\n"));
    fs::permissions(asr, fs::perms::owner_all);
    ASSERT_EQ(setenv("TAMBERLO_ASR_PROGRAM", asr.c_str(), 1), 0);
    EXPECT_EQ(frame.LaunchAsrProcessor(dir_.path(), "Hearing", 2, 2026, 3, 4), 2);
    unsetenv("TAMBERLO_ASR_PROGRAM");
    ASSERT_TRUE(SpinUntil([&] {
        const std::string text = testsupport::ReadWholeFile(seen);
        return std::count(text.begin(), text.end(), '\n') == 2;
    }));

    HeldToneClose held;
    frame.close();
    ASSERT_TRUE(SpinUntil([&] { return held.Entered(); }));

    // The device is closing: the window is still there, says so, and
    // answers what the test posts and asks meanwhile.
    EXPECT_TRUE(frame.isVisible());
    EXPECT_TRUE(frame.IsClosing());
    ASSERT_NE(frame.GetClosingNotice(), nullptr);
    EXPECT_TRUE(frame.GetClosingNotice()->isVisible());
    EXPECT_EQ(frame.GetClosingNotice()->text().toStdString(), CMainFrmVantor::kClosingText);
    QDir().mkpath(QString::fromStdString(testsupport::BuildTreeFile(SCREENSHOT_FOLDER)));
    EXPECT_TRUE(frame.grab().toImage().save(
        QString::fromStdString(testsupport::BuildTreeFile(SCREENSHOT_FOLDER) + "/recorder-closing.png")));
    plat::msg::QtTarget mine;
    const uint32_t ping = plat::msg::RegisterMessage("ClosingTest Ping");
    int answered = 0;
    mine.On(ping, [&](plat::msg::WParam, plat::msg::LParam, plat::msg::Payload&) -> intptr_t { return ++answered, 0; });
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(plat::msg::PostMessage(mine.Id(), ping, 0, 0));
    ASSERT_TRUE(SpinUntil([&] { return answered == 3; }));
    const bool annotations = frame.GetAnnotationWindow()->isVisible();
    EXPECT_TRUE(frame.OnCommand(cmd::kShowAnnotations));
    EXPECT_NE(frame.GetAnnotationWindow()->isVisible(), annotations);
    // A second close (the menu's Exit, another stop request) adds nothing.
    frame.CloseWithoutQuestion();
    EXPECT_TRUE(frame.isVisible());
    EXPECT_TRUE(log_.WaitForLineWith({" * OnClose"}));
    EXPECT_TRUE(log_.WaitForLineWith({" * SystemStop, GUI update stopped"}));
    EXPECT_EQ(log_.CountLinesWith(" * OnClose"), 1u);
    // Nobody is told before the device has closed, and the programs run.
    EXPECT_EQ(listener.Stopped(), 0);
    EXPECT_EQ(frame.GetAsrProcessCount(), 2);

    held.Release();
    ASSERT_TRUE(SpinUntil([&] { return !frame.isVisible() && listener.Stopped() == 1; }));
    EXPECT_TRUE(held.ReleasedInTime());
    EXPECT_FALSE(frame.IsClosing());
    EXPECT_FALSE(frame.IsSessionOpen());
    EXPECT_EQ(frame.GetAsrProcessCount(), 0);
    // The programs were ended, the one grace shared, before the window went.
    std::istringstream lines(testsupport::ReadWholeFile(seen));
    for (std::string folder, pid; lines >> folder >> pid;)
        EXPECT_NE(::kill(std::stoi(pid), 0), 0) << "program " << pid << " still runs";
    EXPECT_EQ(listener.Stopped(), 1);
}

}  // namespace
