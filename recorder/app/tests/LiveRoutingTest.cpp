// The running recorder shows what it records: the real window over the
// recording session with the tone device (and the test-pattern camera)
// feeds its meters, clock, record button, status box and video window.
#include <gtest/gtest.h>

#include <QDir>
#include <QPainter>
#include <string>
#include <vector>

#include "CommonLibrary/CCoreRecorderConfig.h"
#include "CommonLibrary/CRecorderConfig.h"
#include "platform/gui/message_box.h"
#include "platform/gui/recording_canvas.h"
#include "platform/video/video.h"
#include "recorder/app/AnnotateDialog.h"
#include "recorder/app/CMainFrmVantor.h"
#include "recorder/app/GUI_VirtualRecorder_CWnd.h"
#include "recorder/app/RecorderCommands.h"
#include "recorder/app/RecorderSessionCommands.h"
#include "recorder/app/StatusBox_CWnd.h"
#include "recorder/app/VideoDisplayWindow.h"
#include "recorder/app/tests/FrameRecordingTest.h"
#include "recorder/engine/session/RecordingSession.h"
#include "recorder/app/LostAudioBanner.h"
#include "recorder/engine/video/ScriptedFrameSource.h"
#include "recorder/engine/video/VirtualRecorderVideoPath.h"
#include "recorder/engine/video/tests/HxvTestReader.h"
#include "recorder/engine/video/tests/VideoTestImages.h"
#include "tools/testsupport/build_tree.h"

namespace {

class LiveRoutingTest : public FrameRecordingTest {
protected:
    // The tone device with `inputs` inputs and one recorder of
    // `recorderChannels` channels.
    static void WriteToneConfig(int32_t inputs, int32_t recorderChannels, bool video) {
        WriteConfig("Tone", "", inputs, recorderChannels, [video](CRecorderConfig& recorder) {
            if (!video) return;
            recorder.EnableVideo = true;
            recorder.SelectedVideoName = plat::video::kTestPatternName;
            recorder.SelectedVideoFormat = MakeBitmapInfoHeader(kFourCC_MJPG, 320, 240, 24);
            recorder.FrameRate = 10;
        });
    }

    static void SaveScreenshot(const QImage& image, const char* name) {
        QDir().mkpath(QString::fromStdString(testsupport::BuildTreeFile(SCREENSHOT_FOLDER)));
        EXPECT_TRUE(image.save(QString::fromStdString(testsupport::BuildTreeFile(SCREENSHOT_FOLDER)) + "/" + name)) << name;
    }
    // The frame and its docked video window as they stand on the screen.
    static QImage Desktop(CMainFrmVantor& frame) {
        QApplication::processEvents();
        const QImage frameShot = frame.grab().toImage();
        VideoDisplayWindow* video = frame.GetVideoWindow();
        const QImage videoShot = video->grab().toImage();
        const QRect all = frame.frameGeometry().united(video->frameGeometry());
        QImage desk(all.size(), QImage::Format_RGB32);
        desk.fill(QColor(60, 70, 90));
        QPainter painter(&desk);
        painter.drawImage(frame.geometry().topLeft() - all.topLeft(), frameShot);
        painter.drawImage(video->geometry().topLeft() - all.topLeft(), videoShot);
        return desk;
    }
    static bool AllAbove(const std::vector<double>& levels, size_t count, double floor) {
        if (levels.size() != count) return false;
        for (double level : levels)
            if (level <= floor) return false;
        return true;
    }
};

// Recording from the tone device: meters set from the opened device, levels
// reaching the panel while recording and falling after the stop, the record
// button's face following the recording, the status box of the tone device,
// and the test pattern's frames in the video window.
TEST_F(LiveRoutingTest, RecordingFromTheToneDeviceMovesTheMetersAndShowsStatusAndVideo) {
    WriteToneConfig(3, 3, true);
    CMainFrmVantor frame(dir_.path(), "Hearing");
    ASSERT_TRUE(frame.LoadFrame());
    frame.move(40, 40);
    ASSERT_TRUE(SpinUntil([&] { return frame.IsSessionOpen(); })) << frame.GetStartupErrorText();
    GUI_VirtualRecorder_CWnd* panel = frame.GetRecorderPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->GetChannelCount(), 3);
    for (int i = 0; i < GUI_VirtualRecorder_CWnd::kMeterCount; ++i) {
        EXPECT_EQ(panel->MeterWidget(i)->isVisible(), i < 3) << i;
        if (i < 3) {
            EXPECT_GT(panel->MeterWidget(i)->width(), 0) << i;
        }
    }
    // The status box is shown below the strip, with the tone device's state.
    StatusBox_CWnd* box = frame.GetStatusBox();
    ASSERT_TRUE(box->isVisible());
    EXPECT_GE(box->y(), frame.GetAnnotationWindow()->geometry().bottom());
    StatusBox_CWnd::CaptureStatus status = frame.GetCaptureStatus();
    EXPECT_EQ(status.kind, "Tone");
    EXPECT_TRUE(status.opened);
    EXPECT_EQ(status.inputChannels, 3);
    EXPECT_EQ(status.samplesPerSecond, 48000);
    auto rows = StatusBox_CWnd::MakeRows(status, {0, 0, box->width(), box->height()});
    EXPECT_EQ(rows[1].valueText, "Opened Successfully");
    EXPECT_FALSE(panel->IsRecordButtonActive());
    SaveScreenshot(Desktop(frame), "live-opened.png");

    ASSERT_TRUE(frame.OnCommand(cmd::kRecord));
    // Levels above 0 for every channel reach the panel and its meters.
    ASSERT_TRUE(SpinUntil([&] { return AllAbove(frame.GetPanelLevels(), 3, 0.0); }));
    ASSERT_TRUE(SpinUntil([&] {
        return panel->Meter(0).GetLevel() > 0.0 && panel->Meter(1).GetLevel() > 0.0 &&
               panel->Meter(2).GetLevel() > 0.0 && panel->Meter(0).GetCurrentBand() > 0;
    }));
    EXPECT_TRUE(SpinUntil([&] { return panel->IsRecordButtonActive(); }));
    EXPECT_TRUE(frame.GetAnnotationWindow()->isVisible());
    // Counted blocks reach the status box; frames reach the video window.
    ASSERT_TRUE(SpinUntil([&] { return frame.GetCaptureStatus().blocksReceived >= 10; }));
    EXPECT_GT(frame.GetCaptureStatus().samplesPerBlock, 0);
    EXPECT_GE(frame.GetCapturedBlockCount(), 10u);
    VideoDisplayWindow* video = frame.GetVideoWindow();
    ASSERT_TRUE(SpinUntil([&] { return video->FramesShown() >= 3; }));
    EXPECT_TRUE(video->isVisible());
    EXPECT_TRUE(video->IsDocked());
    EXPECT_EQ(video->pos(), QPoint(frame.frameGeometry().right() + 1, frame.frameGeometry().top()));
    EXPECT_GE(frame.GetGuiUpdateCount(), 2u);
    ASSERT_TRUE(frame.OnCommand(cmd::kAudioStampOn));
    ASSERT_TRUE(frame.OnCommand(cmd::kVideoStampOn));
    SaveScreenshot(Desktop(frame), "live-recording.png");
    SaveScreenshot(panel->grab().toImage(), "live-recording-panel.png");

    ASSERT_TRUE(frame.OnCommand(cmd::kStopRecording));
    ASSERT_TRUE(SpinUntil([&] { return frame.GetStoppedRecordingCount() >= 1; }));
    // The face goes back to record and the meters come to rest.
    EXPECT_TRUE(SpinUntil([&] { return !panel->IsRecordButtonActive(); }));
    EXPECT_TRUE(SpinUntil([&] {
        const std::vector<double>& levels = frame.GetPanelLevels();
        return levels.size() == 3 && levels[0] == 0.0 && panel->Meter(0).GetCurrentBand() == 0;
    }));
    SaveScreenshot(Desktop(frame), "live-stopped.png");
    frame.close();
}

// Two recorders on one device, two inputs each: a panel for each, stacked
// in recorder order with the strips below the last, each with its own
// meters and record button fed from its own recorder.
TEST_F(LiveRoutingTest, EveryRecorderHasAPanelWithItsOwnMeters) {
    testsupport::RecorderConfigRecipe recipe = testsupport::OneInputPerChannel("Tone", "", 4, 2);
    recipe.adjustMachine = [](CCoreRecorderConfig& config) {
        auto* second = new CRecorderConfig();
        second->Location = "Court2";
        for (int32_t c = 0; c < 2; ++c) {
            auto* channel = new ChxVirtualChannel();
            channel->channelIndex = c;
            channel->description = "Input " + std::to_string(c + 3);
            channel->AddMap(c + 2);
            second->AddChannel(channel);
        }
        ASSERT_TRUE(config.AddVirtualRecorderConfiguration(second));
    };
    WriteConfig(recipe);
    CMainFrmVantor frame(dir_.path(), "Hearing");
    ASSERT_TRUE(frame.LoadFrame());
    frame.move(40, 40);
    ASSERT_TRUE(SpinUntil([&] { return frame.IsSessionOpen(); })) << frame.GetStartupErrorText();
    const std::vector<GUI_VirtualRecorder_CWnd*>& panels = frame.GetRecorderPanels();
    ASSERT_EQ(panels.size(), 2u);
    EXPECT_EQ(panels[0], frame.GetRecorderPanel());
    EXPECT_EQ(panels[0]->pos(), QPoint(0, 0));
    EXPECT_EQ(panels[1]->pos(), QPoint(0, panels[0]->geometry().bottom() + 1));
    for (GUI_VirtualRecorder_CWnd* panel : panels) {
        EXPECT_TRUE(panel->isVisible());
        EXPECT_EQ(panel->GetChannelCount(), 2);
    }
    EXPECT_GE(frame.GetClientArea()->height(), panels[1]->geometry().bottom() + 1);
    // Each panel is titled with its own recorder's location, as it is drawn.
    const std::string titles[] = {"Recording Session: Hearing - Court1 ", "Recording Session: Hearing - Court2 "};
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(panels[i]->GetTitleText(), titles[i]);
        plat::gui::RecordingCanvas canvas;
        panels[i]->DrawAll(canvas);
        bool drawn = false;
        for (const auto& call : canvas.calls) drawn = drawn || (call.op == "text" && call.text == titles[i]);
        EXPECT_TRUE(drawn) << titles[i];
    }

    EXPECT_FALSE(panels[1]->IsRecordButtonActive());
    ASSERT_TRUE(frame.OnCommand(cmd::kRecord));
    ASSERT_TRUE(SpinUntil([&] { return AllAbove(frame.GetPanelLevels(0), 2, 0.0) && AllAbove(frame.GetPanelLevels(1), 2, 0.0); }));
    ASSERT_TRUE(SpinUntil([&] {
        return panels[1]->Meter(0).GetLevel() > 0.0 && panels[1]->Meter(1).GetLevel() > 0.0 &&
               panels[0]->Meter(0).GetLevel() > 0.0;
    }));
    EXPECT_TRUE(SpinUntil([&] { return panels[0]->IsRecordButtonActive() && panels[1]->IsRecordButtonActive(); }));
    // The annotation strip opens below the second panel.
    ASSERT_TRUE(SpinUntil([&] { return frame.GetAnnotationWindow()->isVisible(); }));
    EXPECT_GE(frame.GetAnnotationWindow()->y(), panels[1]->geometry().bottom() + 1);
    SaveScreenshot(frame.grab().toImage(), "live-two-recorders.png");

    ASSERT_TRUE(frame.OnCommand(cmd::kStopRecording));
    ASSERT_TRUE(SpinUntil([&] { return frame.GetStoppedRecordingCount() >= 1; }));
    EXPECT_TRUE(SpinUntil([&] { return !panels[0]->IsRecordButtonActive() && !panels[1]->IsRecordButtonActive(); }));
    frame.close();
    EXPECT_GE(Files("Hearing/Recordings", ".mp3").size(), 4u);
}

// A camera delivering a picture of four coloured areas (as YUY2, which the
// recorder converts and compresses itself): the live view shows each colour
// where it is, and so does every frame of the video file recorded.
TEST_F(LiveRoutingTest, TheLiveViewAndTheRecordedVideoKeepTheCamerasColours) {
    constexpr int kW = 160, kH = 120;
    const std::vector<uint8_t> picture = QuadrantYuy2(kW, kH);
    ScriptedFrameSource camera("Colour Camera", nullptr, [&](int64_t) { return picture; });
    WriteConfig("Tone", "", 2, 2, [](CRecorderConfig& recorder) {
        recorder.EnableVideo = true;
        recorder.EnableVideoRecorder = true;
        recorder.SelectedVideoName = "Colour Camera";
        recorder.SelectedVideoFormat = MakeBitmapInfoHeader(kFourCC_YUY2, kW, kH, 16);
        recorder.FrameRate = 10;
    });
    CMainFrmVantor frame(dir_.path(), "Hearing");
    VideoDisplayWindow* video = nullptr;
    RecordThroughTheFrame(frame, 10, [&] {
        video = frame.GetVideoWindow();
        ASSERT_TRUE(SpinUntil([&] { return video->FramesShown() >= 2; }));
        QApplication::processEvents();
        const QImage shown = video->grab().toImage();
        const plat::gui::Rect area = VideoDisplayWindow::ScaleToFit(shown.width(), shown.height(), kW, kH);
        EXPECT_EQ(QuadrantMismatch(area.w, area.h,
                                   [&](int x, int y) {
                                       const QColor c = shown.pixelColor(area.x + x, area.y + y);
                                       return QuadrantRgb{c.red(), c.green(), c.blue()};
                                   }),
                  "")
            << "the live view";
        SaveScreenshot(Desktop(frame), "recorder-live-view-colours.png");
    });
    frame.close();
    const std::vector<std::string> files = Files("Hearing/Recordings", ".hxv");
    ASSERT_FALSE(files.empty());
    for (const std::string& file : files) {
        HxvTestFile hxv;
        std::string why;
        ASSERT_TRUE(ReadHxvTestFile(file, &hxv, &why)) << file << ": " << why;
        ASSERT_FALSE(hxv.frames.empty()) << file;
        for (const HxvTestFile::Frame& f : hxv.frames) {
            int w = 0, h = 0;
            std::vector<uint8_t> rgb;
            ASSERT_TRUE(DecodeJpeg(f.data, &w, &h, &rgb)) << file;
            ASSERT_EQ(w, kW);
            ASSERT_EQ(h, kH);
            ASSERT_EQ(QuadrantMismatch(kW, kH,
                                       [&](int x, int y) {
                                           const uint8_t* p = rgb.data() + (static_cast<size_t>(y) * kW + x) * 3;
                                           return QuadrantRgb{p[0], p[1], p[2]};
                                       }),
                      "")
                << file;
        }
    }
}

// A camera that delivers three frames of every four asked for: after the
// stop the strip under the panel says so, with the rate the video holds,
// until the next recording starts.
TEST_F(LiveRoutingTest, ACameraShortOfItsRateIsToldAfterTheStop) {
    const std::vector<uint8_t> jpeg = MakeJpeg(160, 120, 5);
    ScriptedFrameSource camera("Slow Camera", nullptr,
                               [&](int64_t n) { return n % 4 == 3 ? std::vector<uint8_t>() : jpeg; });
    WriteConfig("Tone", "", 2, 2, [](CRecorderConfig& recorder) {
        recorder.EnableVideo = true;
        recorder.EnableVideoRecorder = true;
        recorder.SelectedVideoName = "Slow Camera";
        recorder.SelectedVideoFormat = MakeBitmapInfoHeader(kFourCC_MJPG, 160, 120, 24);
        recorder.FrameRate = 20;
    });
    CMainFrmVantor frame(dir_.path(), "Hearing");
    CollectLog(frame);
    // Three seconds of sound (the tone device's blocks are 0.1 s), and of
    // the camera with it.
    RecordThroughTheFrame(frame, 30);
    ASSERT_TRUE(SpinUntil([&] { return frame.IsSessionOpen(); }));
    const auto shows = [&frame] {
        const LostAudioBanner* banner = frame.GetLostAudioBanner();
        return banner && banner->isVisible() && banner->GetNotice().kind == LostAudioNotice::Kind::Caution;
    };
    ASSERT_NE(frame.GetLastStoppedStatus(), nullptr);
    ASSERT_TRUE(SpinUntil(shows));
    EXPECT_EQ(frame.GetLostAudioBanner()->GetNotice().headline, "The camera was slow in the last recording");
    const std::string detail = frame.GetLostAudioBanner()->GetNotice().detail;
    EXPECT_EQ(detail.rfind("The camera of Court1 delivered ", 0), 0u) << detail;
    EXPECT_NE(detail.find(" of the 20 frames a second asked for"), std::string::npos) << detail;
    EXPECT_TRUE(log_.WaitForLineWith({"Camera short of its rate in the recording stopped at "}));
    SaveScreenshot(frame.grab().toImage(), "recorder-camera-slow.png");
    ASSERT_TRUE(frame.OnCommand(cmd::kRecord));
    ASSERT_TRUE(SpinUntil([&] { return frame.GetLostAudioBanner()->isHidden(); }));
    ASSERT_TRUE(frame.OnCommand(cmd::kStopRecording));
    ASSERT_TRUE(SpinUntil([&] { return frame.GetStoppedRecordingCount() >= 2; }));
    frame.close();
    ASSERT_TRUE(SpinUntil([&] { return !frame.isVisible(); }));
}

// A device that does not open: the status box says so for the configured
// kind, and the panel keeps its error text; no meter is shown.
TEST_F(LiveRoutingTest, ARecorderWithoutChannelsRefusesToRecordAndMakesNoneOfItsOwn) {
    WriteToneConfig(3, 0, false);
    plat::gui::ScriptedDialogs dialogs;
    dialogs.Answer(plat::gui::kIdOk);
    CMainFrmVantor frame(dir_.path(), "Hearing");
    ASSERT_TRUE(frame.LoadFrame());
    ASSERT_TRUE(SpinUntil([&] { return frame.IsSessionOpen(); })) << frame.GetStartupErrorText();
    ASSERT_TRUE(frame.OnCommand(cmd::kRecord));
    ASSERT_EQ(dialogs.Messages().size(), 1u);
    EXPECT_EQ(dialogs.Messages()[0].text, "ERROR: There are no channels configured for the current device.");
    EXPECT_FALSE(frame.GetRecorderPanel()->IsRecordButtonActive());
    EXPECT_EQ(frame.GetRecorderPanel()->GetChannelCount(), 0);
    frame.close();
    EXPECT_TRUE(Files("Hearing/Recordings", ".mp3").empty());
}

TEST_F(LiveRoutingTest, AFailedOpenShowsTheStatusBoxWithTheKindThatFailed) {
    WriteConfig("ASIO", "No Such Driver", 0, 0);

    CMainFrmVantor frame(dir_.path(), "Hearing");
    ASSERT_TRUE(frame.LoadFrame());
    ASSERT_TRUE(SpinUntil([&] { return frame.GetStatusBox() != nullptr && frame.GetStatusBox()->isVisible(); }));
    EXPECT_FALSE(frame.IsSessionOpen());
    EXPECT_NE(frame.GetStartupErrorText().find("No Such Driver"), std::string::npos) << frame.GetStartupErrorText();
    const StatusBox_CWnd::CaptureStatus status = frame.GetCaptureStatus();
    EXPECT_EQ(status.kind, "ASIO");
    EXPECT_EQ(status.deviceName, "No Such Driver");
    EXPECT_FALSE(status.opened);
    for (int i = 0; i < GUI_VirtualRecorder_CWnd::kMeterCount; ++i)
        EXPECT_FALSE(frame.GetRecorderPanel()->MeterWidget(i)->isVisible()) << i;
    SaveScreenshot(Desktop(frame), "live-open-failed.png");
    frame.close();
}

}  // namespace
