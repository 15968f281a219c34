// The virtual recorder with a real camera: the built-in test pattern through
// the grabber, the video path and the video files, beside the tone device's
// audio through the application's audio path, in real time; and the opening
// of cameras. What each recording holds frame by frame is checked on the
// scripted camera (ScriptedCameraRecorderTest).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "CommonLibrary/WallClockTime.h"
#include "grabber/chxTobrell.h"
#include "platform/messages/message_target.h"
#include "platform/sync/event.h"
#include "platform/video/video.h"
#include "recorder/engine/virtual/tests/RecorderRig.h"
#include "recorder/engine/virtual/tests/RecorderVideoTestSupport.h"
#include "recorder/engine/video/tests/HxvTestReader.h"
#include "recorder/engine/video/tests/VideoTestImages.h"
#include "tools/testsupport/wait_until.h"

namespace {

using rig::CameraOpens;
using rig::FilesEndingIn;
using rig::RealTimeTones;
using rig::WithCamera;

class RecorderVideoTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

// The real camera end to end: the test pattern's frames reach the display
// and a video file beside the first channel's audio, inside the recording.
TEST_F(RecorderVideoTest, TestPatternIsRecordedBesideTheAudio) {
    rig::RecorderRig rig(rig::Maps{{0}, {1}}, rig::kLocation, WithCamera(plat::video::kTestPatternName));
    ASSERT_TRUE(CameraOpens(rig.recorder));
    ASSERT_TRUE(rig.ConnectToneDevice(RealTimeTones()));
    ASSERT_TRUE(CameraOpens(rig.recorder));
    ASSERT_TRUE(ToneCaptureDevice::StartCapture());
    EXPECT_TRUE(testsupport::WaitUntil([&] { return rig.app->GetFramesDisplayed() > 0; }));

    const double started = CaptureDevice::NowEpochSeconds();
    rig.recorder->StartRecording();
    ASSERT_TRUE(rig.recorder->IsRecording());
    // A few frames in the file, however slowly the camera comes.
    VirtualRecorderVideoPath* path = rig.recorder->GetVideoPath();
    const uint64_t handled = path->GetFramesProcessed();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return path->IsVideoFileOpen() && path->GetFramesProcessed() >= handled + 3; },
                                       std::chrono::seconds(60)));
    rig.recorder->StopRecording();
    const double stopped = CaptureDevice::NowEpochSeconds();
    EXPECT_FALSE(path->IsVideoFileOpen());
    ToneCaptureDevice::CloseCurrentDevice();

    const std::string day = WallClockTime(started, 0).FormatDateCompact();
    const auto videos = FilesEndingIn(rig.RecordingsRoot(), ".hxv");
    ASSERT_EQ(videos.size(), 1u) << ::testing::PrintToString(rig::ListTree(rig.RecordingsRoot()));
    EXPECT_EQ(videos[0].rfind("000/" + day + "/", 0), 0u) << videos[0];
    EXPECT_EQ(FilesEndingIn(rig.RecordingsRoot() + "000/" + day, ".mp3").size(), 1u);
    HxvTestFile video;
    std::string why;
    ASSERT_TRUE(ReadHxvTestFile(rig.RecordingsRoot() + videos[0], &video, &why)) << why;
    EXPECT_EQ(video.trailingBytes, 0u);
    ASSERT_FALSE(video.frames.empty());
    for (size_t i = 0; i < video.frames.size(); ++i) {
        EXPECT_GE(video.frames[i].header.epochTime, started) << "frame " << i;
        EXPECT_LE(video.frames[i].header.epochTime, stopped) << "frame " << i;
    }
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(DecodeJpeg(video.frames.front().data, &w, &h, &rgb));
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
}

// Hands a frame to the recorder's video path as the grabber would and waits
// until the video thread has handled it.
void PushFrame(VirtualRecorderVideoPath* path, const std::vector<uint8_t>& jpeg, double time) {
    static uint64_t stamp = 1;
    CQJpegElement element;
    ++stamp;
    ASSERT_TRUE(element.SetData(jpeg.data(), static_cast<uint32_t>(jpeg.size()), static_cast<uint32_t>(stamp), 0,
                                time, 320, 240));
    const uint64_t before = path->GetFramesProcessed() + path->GetFramesDropped();
    ASSERT_TRUE(path->GetFrameQueue()->Push(&element, nullptr));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return path->GetFramesProcessed() + path->GetFramesDropped() > before; }))
        << "frame not handled";
}

// Frames of our own making through the queue of a recorder whose camera did
// not open (its queue and video thread run): a frame belongs to the
// recording by its time, whenever the video thread gets to it, and the stop
// closes the file although no frame follows.
TEST_F(RecorderVideoTest, FramesBelongToTheRecordingByTheirTime) {
    rig::RecorderRig rig(rig::Maps{{0}}, rig::kLocation, WithCamera("No Such Camera"));
    VirtualRecorderVideoPath* path = rig.recorder->GetVideoPath();
    ASSERT_NE(path, nullptr);
    const auto jpeg = MakeJpeg(320, 240, 3);

    const double before = CaptureDevice::NowEpochSeconds();
    PushFrame(path, jpeg, before - 1.0);
    rig.recorder->StartRecording();
    ASSERT_TRUE(rig.recorder->IsRecording());
    // Taken before the start, handled after it: not part of the recording.
    PushFrame(path, jpeg, before - 0.5);
    EXPECT_FALSE(path->IsVideoFileOpen());
    const double t = CaptureDevice::NowEpochSeconds();
    for (int i = 0; i < 3; ++i) PushFrame(path, jpeg, t + 0.1 * i);
    EXPECT_TRUE(path->IsVideoFileOpen());
    rig.recorder->StopRecordingAt(t + 0.25);
    EXPECT_FALSE(path->IsVideoFileOpen());
    // After the stop instant: no file is opened again.
    PushFrame(path, jpeg, t + 0.3);
    EXPECT_FALSE(path->IsVideoFileOpen());

    const auto written = path->GetVideoFilesWritten();
    ASSERT_EQ(written.size(), 1u);
    HxvTestFile video;
    std::string why;
    ASSERT_TRUE(ReadHxvTestFile(written[0], &video, &why)) << why;
    ASSERT_EQ(video.frames.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(video.frames[static_cast<size_t>(i)].header.epochTime, t + 0.1 * i);
    EXPECT_EQ(FilesEndingIn(rig.RecordingsRoot(), ".hxv").size(), 1u);
}

// A frame-ready notice the grabber posts reaches the recorder that owns the camera.
TEST_F(RecorderVideoTest, TheGrabbersNotificationReachesItsRecorder) {
    rig::RecorderRig rig(rig::Maps{{0}}, rig::kLocation, WithCamera(plat::video::kTestPatternName, false));
    ASSERT_TRUE(CameraOpens(rig.recorder));
    VirtualRecorderVideoPath* video = rig.recorder->GetVideoPath();
    ASSERT_NE(video, nullptr);
    ASSERT_NE(video->GetGrabberTarget(), plat::msg::kNoTarget);
    ASSERT_TRUE(plat::msg::PostMessage(video->GetGrabberTarget(), chxTobrell::kFrameReadyMessage, 7, 9));
    EXPECT_EQ(video->PumpGrabberMessages(), 1);
    EXPECT_EQ(rig.recorder->PumpMessages(), 1);
    EXPECT_EQ(rig.recorder->GetFrameReadyNotices(), 1u);
}

// Holds every camera open on its open thread until released or cancelled.
// Declared before the rig, so that it outlives the recorders' open threads.
class HeldCameraOpens {
public:
    HeldCameraOpens() {
        VirtualRecorderVideoPath::SetOpenHookForTesting([this](plat::Event& cancel) {
            entered.Set();
            plat::WaitAny({&release, &cancel});
            if (cancel.IsSet()) cancelled.Set();
        });
    }
    ~HeldCameraOpens() {
        VirtualRecorderVideoPath::SetOpenHookForTesting({});
        release.Set();
    }
    plat::Event entered{plat::EventReset::Manual};
    plat::Event release{plat::EventReset::Manual};
    plat::Event cancelled{plat::EventReset::Manual};
};

// Setting a recorder up does not wait for its camera: the video state reads
// Opening while the open is held, the audio is recorded meanwhile, and the
// open's outcome reaches the state and the status once it ends.
TEST_F(RecorderVideoTest, TheCameraOpensWhileTheRecorderRecordsAudio) {
    struct Case {
        std::string device;
        CVirtualRecorder::VideoState outcome;
    };
    for (const Case& c : {Case{plat::video::kTestPatternName, CVirtualRecorder::VideoState::Open},
                          Case{"No Such Camera", CVirtualRecorder::VideoState::Failed}}) {
        SCOPED_TRACE(c.device);
        HeldCameraOpens held;
        rig::RecorderRig rig(rig::Maps{{0}}, rig::kLocation, WithCamera(c.device));
        ASSERT_TRUE(held.entered.Wait(60000));
        EXPECT_EQ(rig.recorder->GetVideoState(), CVirtualRecorder::VideoState::Opening);

        // The session's recorder (the lone one goes, its open cancelled).
        held.entered.Reset();
        ASSERT_TRUE(rig.ConnectToneDevice(RealTimeTones()));
        ASSERT_TRUE(held.entered.Wait(60000));
        EXPECT_EQ(rig.recorder->GetVideoState(), CVirtualRecorder::VideoState::Opening);
        ASSERT_TRUE(ToneCaptureDevice::StartCapture());
        rig.recorder->StartRecording();
        ASSERT_TRUE(rig.recorder->IsRecording());
        EXPECT_TRUE(testsupport::WaitUntil([&] { return rig.recorder->GetLatestBlockEnd() > 0.0; },
                                           std::chrono::seconds(60)));
        EXPECT_EQ(rig.recorder->GetVideoState(), CVirtualRecorder::VideoState::Opening);

        held.release.Set();
        EXPECT_EQ(CameraOpens(rig.recorder), c.outcome == CVirtualRecorder::VideoState::Open);
        EXPECT_EQ(rig.recorder->GetVideoState(), c.outcome);
        CRecorderStatus status;
        rig.recorder->GetStatus(&status);
        EXPECT_EQ(status.status.find("failed to open") != std::string::npos,
                  c.outcome == CVirtualRecorder::VideoState::Failed)
            << status.status;
        rig.recorder->StopRecording();
        ToneCaptureDevice::CloseCurrentDevice();
        EXPECT_EQ(FilesEndingIn(rig.RecordingsRoot(), ".mp3").size(), 1u);
    }
}

// A recorder destroyed while its camera is still opening cancels the open
// and waits for its thread before anything it uses goes.
TEST_F(RecorderVideoTest, DestroyingTheRecorderDuringTheOpenCancelsIt) {
    HeldCameraOpens held;
    auto rig = std::make_unique<rig::RecorderRig>(rig::Maps{{0}}, rig::kLocation,
                                                  WithCamera(plat::video::kTestPatternName));
    ASSERT_TRUE(held.entered.Wait(60000));
    EXPECT_EQ(rig->recorder->GetVideoState(), CVirtualRecorder::VideoState::Opening);
    rig.reset();
    EXPECT_TRUE(held.cancelled.IsSet());
    EXPECT_FALSE(held.release.IsSet());
}

}  // namespace
