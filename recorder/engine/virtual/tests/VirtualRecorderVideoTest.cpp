// The virtual recorder with its camera: the built-in test pattern through the
// grabber, the video path and the video files, beside the tone device's audio
// through the application's audio path. The camera runs in real time, so the
// audio does too.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "CommonLibrary/WallClockTime.h"
#include "grabber/chxTobrell.h"
#include "platform/messages/message_target.h"
#include "platform/sync/event.h"
#include "platform/video/video.h"
#include "recorder/engine/MediaFileNameBuilder.h"
#include "recorder/engine/tests/Mp3TestSupport.h"
#include "recorder/engine/virtual/tests/RecorderRig.h"
#include "recorder/engine/video/tests/HxvTestReader.h"
#include "recorder/engine/video/tests/VideoTestImages.h"
#include "tools/testsupport/wait_until.h"

namespace {

using namespace std::chrono_literals;

std::function<void(CRecorderConfig&)> WithCamera(const std::string& device, bool recordVideo = true) {
    return [device, recordVideo](CRecorderConfig& config) {
        config.EnableVideo = true;
        config.EnableVideoRecorder = recordVideo;
        config.SelectedVideoName = device;
        config.SelectedVideoFormat = MakeBitmapInfoHeader(kFourCC_MJPG, 320, 240, 24);
        config.FrameRate = 10;
    };
}

ToneSettings RealTimeTones() {
    ToneSettings tones;
    tones.channelCount = 2;
    tones.frequencies = {440.0, 1000.0};
    tones.sampleRate = 48000;
    tones.realTime = true;
    return tones;
}

std::vector<std::string> FilesEndingIn(const std::string& root, const std::string& tail) {
    std::vector<std::string> out;
    for (const std::string& file : rig::ListTree(root))
        if (rig::EndsWith(file, tail)) out.push_back(file);
    return out;
}

// Waits (generously) until the recorder's camera open has ended; whether the
// camera opened.
bool CameraOpens(CVirtualRecorder* recorder) {
    testsupport::WaitUntil([&] { return recorder->GetVideoState() != CVirtualRecorder::VideoState::Opening; },
                           std::chrono::seconds(60));
    return recorder->GetVideoState() == CVirtualRecorder::VideoState::Open;
}

class RecorderVideoTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

TEST_F(RecorderVideoTest, TestPatternIsRecordedBesideTheAudio) {
    rig::RecorderRig rig(rig::Maps{{0}, {1}}, rig::kLocation, WithCamera(plat::video::kTestPatternName));
    ASSERT_TRUE(CameraOpens(rig.recorder));
    ASSERT_NE(rig.recorder->GetVideoPath(), nullptr);
    ASSERT_TRUE(rig.ConnectToneDevice(RealTimeTones()));
    ASSERT_TRUE(CameraOpens(rig.recorder));
    ASSERT_TRUE(ToneCaptureDevice::StartCapture());
    // Idle: frames are shown, none is written.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return rig.app->GetFramesDisplayed() > 0; }));
    EXPECT_TRUE(rig::ListTree(rig.RecordingsRoot()).empty());

    const double started = CaptureDevice::NowEpochSeconds();
    rig.recorder->StartRecording();
    ASSERT_TRUE(rig.recorder->IsRecording());
    std::this_thread::sleep_for(6s);
    const int64_t shownBefore = rig.app->GetFramesDisplayed();
    rig.recorder->StopRecording();
    const double stopped = CaptureDevice::NowEpochSeconds();
    EXPECT_FALSE(rig.recorder->GetVideoPath()->IsVideoFileOpen());
    // The display goes on after the recording.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return rig.app->GetFramesDisplayed() > shownBefore; }));
    ToneCaptureDevice::CloseCurrentDevice();

    // The video file lies beside the first channel's file and the mix, named
    // by the same rules with stream code 1.
    const std::string day = WallClockTime(started, 0).FormatDateCompact();
    const auto videos = FilesEndingIn(rig.RecordingsRoot(), ".hxv");
    ASSERT_EQ(videos.size(), 1u) << ::testing::PrintToString(rig::ListTree(rig.RecordingsRoot()));
    const auto mp3s = FilesEndingIn(rig.RecordingsRoot() + "000/" + day, ".mp3");
    ASSERT_EQ(mp3s.size(), 1u);
    EXPECT_EQ(FilesEndingIn(rig.RecordingsRoot() + "000/" + day, ".mix").size(), 1u);
    EXPECT_EQ(videos[0].rfind("000/" + day + "/", 0), 0u) << videos[0];
    MediaFileNameBuilder videoName(rig.RecordingsRoot() + videos[0]);
    MediaFileNameBuilder audioName(rig.RecordingsRoot() + "000/" + day + "/" + mp3s[0]);
    ASSERT_TRUE(videoName.IsValid()) << videos[0];
    ASSERT_TRUE(audioName.IsValid()) << mp3s[0];
    EXPECT_EQ(videoName.GetPrefix(), rig::kJob);
    EXPECT_EQ(videoName.GetFolderIndex(), 0);
    EXPECT_EQ(videoName.GetStreamCode(), 1);
    EXPECT_EQ(videoName.GetExtension(), "hxv");

    // At most ten frames a second (a loaded machine may deliver fewer), all
    // inside the recording, in order, whole JPEG pictures of the configured
    // size.
    HxvTestFile video;
    std::string why;
    ASSERT_TRUE(ReadHxvTestFile(rig.RecordingsRoot() + videos[0], &video, &why)) << why;
    EXPECT_EQ(video.trailingBytes, 0u);
    ASSERT_GE(video.frames.size(), 10u);
    EXPECT_LE(static_cast<double>(video.frames.size()), (stopped - started) * 10.0 + 2.0);
    EXPECT_NEAR(videoName.GetTime()->ToDouble(), video.frames.front().header.epochTime, 0.0011);
    // The audio's first block was captured at the latest with the start.
    EXPECT_LE(audioName.GetTime()->ToDouble(), started + 0.25);
    for (size_t i = 0; i < video.frames.size(); ++i) {
        const auto& h = video.frames[i].header;
        EXPECT_GE(h.epochTime, started) << "frame " << i;
        EXPECT_LE(h.epochTime, stopped) << "frame " << i;
        if (i > 0) {
            EXPECT_GT(h.epochTime, video.frames[i - 1].header.epochTime) << "frame " << i;
        }
    }
    // Generous: a loaded machine can delay the camera by a second or more.
    EXPECT_LT(video.frames.front().header.epochTime - started, 2.0);
    EXPECT_LT(stopped - video.frames.back().header.epochTime, 2.0);
    for (size_t i : {size_t{0}, video.frames.size() - 1}) {
        int w = 0, h = 0;
        std::vector<uint8_t> rgb;
        ASSERT_TRUE(DecodeJpeg(video.frames[i].data, &w, &h, &rgb)) << "frame " << i;
        EXPECT_EQ(w, 320);
        EXPECT_EQ(h, 240);
    }
}

// A camera that does not open leaves the recorder recording its audio.
TEST_F(RecorderVideoTest, MissingCameraIsReportedAndAudioIsRecorded) {
    rig::RecorderRig rig(rig::Maps{{0}, {1}}, rig::kLocation, WithCamera("No Such Camera"));
    EXPECT_FALSE(CameraOpens(rig.recorder));
    EXPECT_EQ(rig.recorder->GetVideoState(), CVirtualRecorder::VideoState::Failed);
    CRecorderStatus status;
    rig.recorder->GetStatus(&status);
    EXPECT_NE(status.status.find("failed to open"), std::string::npos) << status.status;

    ASSERT_TRUE(rig.ConnectToneDevice(RealTimeTones()));
    EXPECT_FALSE(CameraOpens(rig.recorder));
    ASSERT_TRUE(ToneCaptureDevice::StartCapture());
    rig.recorder->StartRecording();
    ASSERT_TRUE(rig.recorder->IsRecording());
    rig.recorder->GetStatus(&status);
    EXPECT_TRUE(status.recordingStatus);
    EXPECT_NE(status.status.find("audio only"), std::string::npos) << status.status;
    std::this_thread::sleep_for(2s);
    rig.recorder->StopRecording();
    ToneCaptureDevice::CloseCurrentDevice();

    const auto files = rig::ListTree(rig.RecordingsRoot());
    EXPECT_EQ(FilesEndingIn(rig.RecordingsRoot(), ".mp3").size(), 2u) << ::testing::PrintToString(files);
    EXPECT_EQ(FilesEndingIn(rig.RecordingsRoot(), ".mix").size(), 1u);
    EXPECT_TRUE(FilesEndingIn(rig.RecordingsRoot(), ".hxv").empty());
    // Each file holds the two seconds of the recording.
    for (const auto& file : files) {
        std::vector<int16_t> pcm;
        long rate = 0;
        int channels = 0;
        ASSERT_TRUE(mp3test::Decode(testsupport::ReadWholeFile(rig.RecordingsRoot() + file), &pcm, &rate, &channels))
            << file;
        ASSERT_EQ(rate, 16000);
        EXPECT_NEAR(static_cast<double>(pcm.size()) / rate, 2.0, 0.5) << file;
    }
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
    for (int i = 0; i < 5000 && path->GetFramesProcessed() + path->GetFramesDropped() == before; ++i)
        std::this_thread::sleep_for(200us);
    ASSERT_GT(path->GetFramesProcessed() + path->GetFramesDropped(), before) << "frame not handled";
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

// Video recording switched off: the camera is shown, nothing is written.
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

TEST_F(RecorderVideoTest, VideoRecordingDisabledWritesNoVideoFile) {
    rig::RecorderRig rig(rig::Maps{{0}}, rig::kLocation, WithCamera(plat::video::kTestPatternName, false));
    ASSERT_TRUE(CameraOpens(rig.recorder));
    ASSERT_TRUE(rig.ConnectToneDevice(RealTimeTones()));
    ASSERT_TRUE(CameraOpens(rig.recorder));
    ASSERT_TRUE(ToneCaptureDevice::StartCapture());
    rig.recorder->StartRecording();
    std::this_thread::sleep_for(1500ms);
    rig.recorder->StopRecording();
    ToneCaptureDevice::CloseCurrentDevice();
    EXPECT_GT(rig.app->GetFramesDisplayed(), 5);
    EXPECT_TRUE(FilesEndingIn(rig.RecordingsRoot(), ".hxv").empty());
    EXPECT_EQ(FilesEndingIn(rig.RecordingsRoot(), ".mp3").size(), 1u);
}

// Short recordings one after another: every stop leaves no file open, and
// every video file holds frames of its own recording only.
TEST_F(RecorderVideoTest, StartStopLoopLeavesNoFileOpen) {
    rig::RecorderRig rig(rig::Maps{{0}, {1}}, rig::kLocation, WithCamera(plat::video::kTestPatternName));
    ASSERT_TRUE(CameraOpens(rig.recorder));
    ASSERT_TRUE(rig.ConnectToneDevice(RealTimeTones()));
    ASSERT_TRUE(CameraOpens(rig.recorder));
    ASSERT_TRUE(ToneCaptureDevice::StartCapture());
    while (rig.recorder->GetLatestBlockEnd() == 0.0 || rig.app->GetFramesDisplayed() == 0)
        std::this_thread::sleep_for(10ms);
    const int baseline = rig::CountOpenFiles();

    constexpr int kRounds = 20;
    std::vector<std::pair<double, double>> spans;
    for (int i = 0; i < kRounds; ++i) {
        const double from = CaptureDevice::NowEpochSeconds();
        rig.recorder->StartRecording();
        ASSERT_TRUE(rig.recorder->IsRecording()) << i;
        std::this_thread::sleep_for(std::chrono::milliseconds(250 + 20 * (i % 5)));
        rig.recorder->StopRecording();
        spans.emplace_back(from, CaptureDevice::NowEpochSeconds());
        ASSERT_FALSE(rig.recorder->IsRecording()) << i;
        ASSERT_FALSE(rig.recorder->GetVideoPath()->IsVideoFileOpen()) << "after stop " << i;
        ASSERT_EQ(rig::CountOpenFiles(), baseline) << "after stop " << i;
    }
    // Frames keep coming while idle: none of them opens a file.
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(rig.recorder->GetVideoPath()->IsVideoFileOpen());
    EXPECT_EQ(rig::CountOpenFiles(), baseline);
    ToneCaptureDevice::CloseCurrentDevice();

    const auto videos = FilesEndingIn(rig.RecordingsRoot(), ".hxv");
    const auto paths = rig.recorder->GetVideoPath()->GetVideoFilesWritten();
    EXPECT_EQ(videos.size(), paths.size());
    // A quarter of a second at ten frames a second gives every recording its frames.
    EXPECT_GE(videos.size(), static_cast<size_t>(kRounds - 2));
    EXPECT_LE(videos.size(), static_cast<size_t>(kRounds));
    std::vector<int> filesOfSpan(spans.size(), 0);
    for (const auto& path : paths) {
        HxvTestFile video;
        std::string why;
        ASSERT_TRUE(ReadHxvTestFile(path, &video, &why)) << path << ": " << why;
        ASSERT_FALSE(video.frames.empty()) << path;
        EXPECT_EQ(video.trailingBytes, 0u) << path;
        const double first = video.frames.front().header.epochTime;
        size_t span = 0;
        while (span < spans.size() && !(first >= spans[span].first && first <= spans[span].second)) ++span;
        ASSERT_LT(span, spans.size()) << path << ": first frame outside every recording";
        ++filesOfSpan[span];
        for (const auto& frame : video.frames) EXPECT_LE(frame.header.epochTime, spans[span].second) << path;
    }
    for (size_t s = 0; s < spans.size(); ++s) EXPECT_LE(filesOfSpan[s], 1) << "recording " << s;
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
