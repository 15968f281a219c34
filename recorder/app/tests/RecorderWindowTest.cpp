#include <gtest/gtest.h>

#include <QDir>
#include <QPainter>
#include <mutex>
#include <set>
#include <vector>

#include "CommonLibrary/CRecorderConfig.h"
#include "platform/bus/tests/private_session_bus.h"
#include "platform/video/video.h"
#include "recorder/app/AnnotateDialog.h"
#include "recorder/app/CMainFrmVantor.h"
#include "recorder/app/GUI_VirtualRecorder_CWnd.h"
#include "recorder/app/RecorderCommands.h"
#include "recorder/app/StatusBox_CWnd.h"
#include "recorder/app/VideoDisplayWindow.h"
#include "recorder/app/tests/GuiTestApp.h"
#include "recorder/engine/AudioPowerLevels.h"
#include "recorder/engine/ToneCaptureDevice.h"
#include "recorder/engine/video/VirtualRecorderVideoPath.h"
#include "tools/testsupport/build_tree.h"

namespace {

// Levels measured on the capture thread, posted to the panel.
struct LevelFeed {
    GUI_VirtualRecorder_CWnd* panel = nullptr;
    VideoDisplayWindow* video = nullptr;
    int32_t rate = 0;
};

bool OnToneBlock(CQAudioElement* element, void* user) {
    auto* feed = static_cast<LevelFeed*>(user);
    if (!feed) return true;
    std::vector<double> levels;
    for (int32_t c = 0; c < element->GetChannelCount(); ++c) {
        const auto* samples = reinterpret_cast<const int16_t*>(element->GetChannelBuffer(c));
        float level = 0;
        ComputeAudioPowerLevels(samples, element->GetFilledBytes() / 2, feed->rate, 0.01, &level);
        levels.push_back(level / 10.0);  // thousandths of full scale to percent
    }
    feed->panel->PostLevels(std::move(levels));
    feed->video->SetAudioTimestamp(element->GetStartTime());
    return true;
}

void SaveScreenshot(const QImage& image, const char* name) {
    QDir().mkpath(QString::fromStdString(testsupport::BuildTreeFile(SCREENSHOT_FOLDER)));
    EXPECT_TRUE(image.save(QString::fromStdString(testsupport::BuildTreeFile(SCREENSHOT_FOLDER)) + "/" + name)) << name;
}

// The frame on the screen it opens on: moved as little as it can be so
// that it (and the video window docked on its right, where both fit) lies
// wholly on it; one taller than the screen keeps its top (menu, panel) on it.
TEST(RecorderWindowPlace, TheFrameIsMovedWhollyOntoTheScreen) {
    const QRect screen(0, 0, 1280, 800);
    struct Case {
        QRect frame;
        int beside;
        QPoint place;
    } cases[] = {
        {{100, 50, 640, 450}, 320, {100, 50}},      // on the screen: stays
        {{100, 500, 640, 450}, 320, {100, 350}},    // lower edge off: up
        {{500, 50, 640, 450}, 320, {320, 50}},      // the docked video off the right: left
        {{500, 50, 640, 450}, 0, {500, 50}},
        {{-40, -10, 640, 450}, 0, {0, 0}},          // above and left of it
        {{100, 200, 640, 900}, 320, {100, 0}},      // taller than the screen
        {{100, 0, 640, 450}, 320, {100, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CMainFrmVantor::FitOnScreen(c.frame, c.beside, screen), c.place) << c.frame.x() << "," << c.frame.y();
    // A screen that does not start at the origin (a second monitor).
    EXPECT_EQ(CMainFrmVantor::FitOnScreen({1300, 700, 640, 450}, 0, QRect(1280, 0, 1280, 800)), QPoint(1300, 350));
}

TEST(RecorderWindow, PanelMetersStatusStripAndLiveVideoBesideTheFrame) {
    testsupport::PrivateSessionBus bus;
    GuiTestApp();
    CMainFrmVantor frame("/srv/Recordings/", "Hearing 12 - Court Room 4");
    frame.SetStartSystemOnCreate(false);
    ASSERT_TRUE(frame.LoadFrame());
    frame.move(40, 40);
    frame.show();

    CRecorderConfig config;
    for (int i = 0; i < 6; ++i) config.AddChannel(new ChxVirtualChannel());
    config.EnableVideo = true;
    config.EnableVideoRecorder = false;
    config.SelectedVideoName = plat::video::kTestPatternName;
    config.SelectedVideoFormat = MakeBitmapInfoHeader(kFourCC_MJPG, 320, 240, 24);
    config.FrameRate = 10;

    GUI_VirtualRecorder_CWnd* panel = frame.CreateRecorderPanel(&config);
    ASSERT_TRUE(panel->HasPicture());
    panel->SetDrawBorders(false);
    panel->SetRecordButtonActive(true);
    frame.ShowAnnotationsWindow(true);
    frame.MakeStatusBox()->SetStatusSource([] {
        return StatusBox_CWnd::CaptureStatus{"Tone", "tones", true, 6, 16000,
                                             static_cast<int>(ToneCaptureDevice::GetBlockCount()), 1600};
    });
    ASSERT_TRUE(frame.OnCommand(cmd::kShowStatusWindow));
    ASSERT_TRUE(frame.OnCommand(cmd::kAudioStampOn));
    ASSERT_TRUE(frame.OnCommand(cmd::kVideoStampOn));

    // Audio: six tone channels; channel 2 speaks and pauses, channel 5 is silent.
    ToneSettings tones;
    tones.channelCount = 6;
    tones.frequencies = {440, 660, 330, 880, 220, 0};
    tones.amplitude = 0.9;
    tones.sampleRate = 16000;
    tones.samplesPerBlock = 1600;
    tones.onSeconds = 0.3;
    tones.offSeconds = 0.3;
    tones.gatedChannels = 1u << 2;
    int32_t rate = 0, bytes = 0;
    ASSERT_TRUE(ToneCaptureDevice::OpenDeviceByName("tones", tones, &rate, &bytes, nullptr));
    ASSERT_TRUE(ToneCaptureDevice::AllocateChannelBuffers(bytes, (bytes / 2.0) / rate));
    LevelFeed feed{panel, frame.GetVideoWindow(), rate};
    ToneCaptureDevice::SetDataCallback(&OnToneBlock, &feed);
    ASSERT_TRUE(ToneCaptureDevice::StartCapture());

    // Video: the test pattern camera through the grabber and the video path.
    VirtualRecorderVideoPath::Setup setup;
    setup.config = &config;
    setup.isRecording = [] { return false; };
    setup.display = frame.GetVideoWindow();
    auto video = std::make_unique<VirtualRecorderVideoPath>(setup);
    ASSERT_TRUE(video->InitVideo());
    ASSERT_TRUE(video->IsCameraOpen());

    // The meters follow the audio: the gated channel goes up and down.
    std::set<int> gatedBands;
    ASSERT_TRUE(SpinUntil([&] {
        gatedBands.insert(panel->Meter(2).GetCurrentBand());
        return panel->Meter(0).GetCurrentBand() >= 3 && gatedBands.count(0) + gatedBands.count(1) > 0 &&
               gatedBands.count(3) + gatedBands.count(4) > 0;
    }));
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(panel->MeterWidget(i)->isVisible()) << i;
    EXPECT_FALSE(panel->MeterWidget(6)->isVisible());
    EXPECT_EQ(panel->Meter(5).GetCurrentBand(), 0);
    VideoDisplayWindow* window = frame.GetVideoWindow();
    ASSERT_TRUE(SpinUntil([&] { return window->FramesShown() >= 5; }));
    // Wait for a moment when the gated channel is loud, for the picture.
    ASSERT_TRUE(SpinUntil([&] { return panel->Meter(2).GetCurrentBand() >= 3; }));

    // Docked beside the frame, and following it.
    EXPECT_TRUE(window->IsDocked());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->pos(), QPoint(frame.frameGeometry().right() + 1, frame.frameGeometry().top()));
    frame.move(60, 50);
    EXPECT_EQ(window->pos(), QPoint(frame.frameGeometry().right() + 1, frame.frameGeometry().top()));

    // The pictures a person looks at.
    QApplication::processEvents();
    const QImage frameShot = frame.grab().toImage();
    const QImage videoShot = window->grab().toImage();
    SaveScreenshot(frameShot, "recorder-frame.png");
    SaveScreenshot(videoShot, "recorder-video.png");
    // Both as they stand on the screen.
    const QRect f = frame.frameGeometry(), v = window->frameGeometry();
    const QRect all = f.united(v);
    QImage desk(all.size(), QImage::Format_RGB32);
    desk.fill(QColor(60, 70, 90));
    {
        QPainter painter(&desk);
        painter.drawImage(frame.geometry().topLeft() - all.topLeft(), frameShot);
        painter.drawImage(window->geometry().topLeft() - all.topLeft(), videoShot);
    }
    SaveScreenshot(desk, "recorder-with-video.png");
    // The panel with its gain thumbs and layout borders.
    ASSERT_TRUE(frame.OnCommand(cmd::kUnlockGain));
    ASSERT_TRUE(frame.OnCommand(cmd::kBordersOn));
    QApplication::processEvents();
    SaveScreenshot(panel->grab().toImage(), "recorder-panel-gain-borders.png");
    EXPECT_TRUE(panel->Meter(0).IsGainControlShown());
    // The video picture is not black: the test pattern is drawn.
    int lit = 0;
    for (int y = 0; y < videoShot.height() - VideoDisplayWindow::kStripHeight; y += 4)
        for (int x = 0; x < videoShot.width(); x += 4) lit += qGray(videoShot.pixel(x, y)) > 40;
    EXPECT_GT(lit, 200);

    video->SystemStop();
    video.reset();
    ToneCaptureDevice::StopCapture();
    ToneCaptureDevice::SetDataCallback(nullptr, nullptr);
    ToneCaptureDevice::CloseCurrentDevice();
    QApplication::processEvents();
}

}  // namespace
