// The virtual recorder with the scripted camera and the tone device on one
// manual clock: the test moves time itself, so which frames and how much
// audio each recording holds follows from the steps alone, however busy the
// machine is.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <ctime>
#include <memory>

#include "CommonLibrary/WallClockTime.h"
#include "platform/time/engine_clock.h"
#include "recorder/engine/MediaFileNameBuilder.h"
#include "recorder/engine/tests/Mp3TestSupport.h"
#include "recorder/engine/video/ScriptedFrameSource.h"
#include "recorder/engine/video/tests/HxvTestReader.h"
#include "recorder/engine/video/tests/VideoTestImages.h"
#include "recorder/engine/virtual/tests/RecorderRig.h"
#include "recorder/engine/virtual/tests/RecorderVideoTestSupport.h"
#include "tools/testsupport/clock_steps.h"
#include "tools/testsupport/wait_until.h"

namespace {

constexpr const char* kCamera = "Scripted Camera";
constexpr double kStart = 1'800'000'000.0;
constexpr int64_t kStepNs = 10'000'000;  // one tone block; a frame every ten steps

class ScriptedCameraRecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }

    // The rig with the scripted camera open and the tone device capturing,
    // both on the clock; no time has passed yet.
    void Connect(const rig::Maps& maps, bool recordVideo) {
        rig_ = std::make_unique<rig::RecorderRig>(maps, rig::kLocation, rig::WithCamera(kCamera, recordVideo));
        ASSERT_TRUE(rig::CameraOpens(rig_->recorder));
        ASSERT_TRUE(rig_->ConnectToneDevice(rig::RealTimeTones(), &clock_));
        ASSERT_TRUE(rig::CameraOpens(rig_->recorder));
        ASSERT_TRUE(ToneCaptureDevice::StartCapture());
    }
    // The video thread has handled every frame the camera delivered: time
    // moves no faster, so no frame is lost to a full queue.
    bool VideoCaughtUp() const {
        const VirtualRecorderVideoPath* path = rig_->recorder->GetVideoPath();
        return path->GetFramesProcessed() + path->GetFramesDropped() >= camera_.FramesDelivered();
    }
    // n steps; the camera and the tone device both wait before each, and
    // the video thread has handled every frame before each and after the last.
    bool Steps(int n) {
        for (int k = 0; k < n; ++k)
            if (!testsupport::WaitUntil([&] { return VideoCaughtUp(); }) ||
                !testsupport::StepClock(clock_, kStepNs, 2))
                return false;
        return clock_.WaitForWaiters(2) && testsupport::WaitUntil([&] { return VideoCaughtUp(); });
    }
    // Stops the recording at the clock's present; time moves on while the
    // stop waits for the audio and the frames up to that instant, once the
    // instant is set (before it, what comes still belongs to the recording).
    // The instant.
    double Stop() {
        const double instant = clock_.WallSeconds();
        rig_->recorder->BeginStopAt(instant);
        testsupport::ClockDriver driver(clock_, kStepNs, 2,
                                        [&] { return VideoCaughtUp() && clock_.WallSeconds() < instant + 2.0; });
        rig_->recorder->FinishStop();
        return instant;
    }

    plat::ManualClock clock_{kStart};
    const std::vector<uint8_t> jpeg_ = MakeJpeg(320, 240, 5);
    // Outlives the rig, whose recorders open it.
    ScriptedFrameSource camera_{kCamera, &clock_, [this](int64_t) { return jpeg_; }};
    std::unique_ptr<rig::RecorderRig> rig_;
};

// Exactly the frames taken from the start up to the stop instant, one every
// tenth of a second, in a video file named by the first of them beside the
// first channel's audio; the live display goes on before and after.
TEST_F(ScriptedCameraRecorderTest, TheRecordingHoldsExactlyTheFramesOfItsSpanBesideTheAudio) {
    Connect(rig::Maps{{0}, {1}}, true);
    ASSERT_TRUE(Steps(25));  // starts between two frames
    EXPECT_TRUE(testsupport::WaitUntil([&] { return rig_->app->GetFramesDisplayed() > 0; }));
    EXPECT_TRUE(rig::ListTree(rig_->RecordingsRoot()).empty()) << "idle: nothing written";

    const double started = clock_.WallSeconds();
    ASSERT_DOUBLE_EQ(started, kStart + 0.25);
    rig_->recorder->StartRecording();
    ASSERT_TRUE(rig_->recorder->IsRecording());
    ASSERT_TRUE(Steps(300));  // and stops between two
    const double stopped = Stop();
    EXPECT_FALSE(rig_->recorder->GetVideoPath()->IsVideoFileOpen());
    const int64_t shownBefore = rig_->app->GetFramesDisplayed();
    ASSERT_TRUE(Steps(10));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return rig_->app->GetFramesDisplayed() > shownBefore; }));
    ToneCaptureDevice::CloseCurrentDevice();

    const std::string day = WallClockTime(started, 0).FormatDateCompact();
    const auto videos = rig::FilesEndingIn(rig_->RecordingsRoot(), ".hxv");
    ASSERT_EQ(videos.size(), 1u) << ::testing::PrintToString(rig::ListTree(rig_->RecordingsRoot()));
    const auto mp3s = rig::FilesEndingIn(rig_->RecordingsRoot() + "000/" + day, ".mp3");
    ASSERT_EQ(mp3s.size(), 1u);
    EXPECT_EQ(videos[0].rfind("000/" + day + "/", 0), 0u) << videos[0];
    MediaFileNameBuilder videoName(rig_->RecordingsRoot() + videos[0]);
    MediaFileNameBuilder audioName(rig_->RecordingsRoot() + "000/" + day + "/" + mp3s[0]);
    ASSERT_TRUE(videoName.IsValid()) << videos[0];
    ASSERT_TRUE(audioName.IsValid()) << mp3s[0];
    EXPECT_EQ(videoName.GetStreamCode(), 1);

    // Frames at 0.3, 0.4, ... 3.2 s: every one after the start at 0.25 s
    // and before the stop at 3.25 s.
    HxvTestFile video;
    std::string why;
    ASSERT_TRUE(ReadHxvTestFile(rig_->RecordingsRoot() + videos[0], &video, &why)) << why;
    EXPECT_EQ(video.trailingBytes, 0u);
    ASSERT_DOUBLE_EQ(stopped, kStart + 3.25);
    ASSERT_EQ(video.frames.size(), 30u);
    for (size_t i = 0; i < video.frames.size(); ++i)
        EXPECT_NEAR(video.frames[i].header.epochTime, started + 0.05 + 0.1 * static_cast<double>(i), 1e-6)
            << "frame " << i;
    EXPECT_NEAR(videoName.GetTime()->ToDouble(), video.frames.front().header.epochTime, 0.0011);
    // The audio file starts with the first block the recorder received after
    // the start: captured with it at the latest (here, while the rate
    // converter still held the first blocks, the very first).
    EXPECT_LE(audioName.GetTime()->ToDouble(), started);
    EXPECT_GE(audioName.GetTime()->ToDouble(), kStart);
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(DecodeJpeg(video.frames.back().data, &w, &h, &rgb));
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
}

// A camera that does not open leaves the recorder recording its audio: the
// files hold the two seconds between the start and the stop.
TEST_F(ScriptedCameraRecorderTest, AMissingCameraIsReportedAndTheAudioIsRecorded) {
    rig::RecorderRig rig(rig::Maps{{0}, {1}}, rig::kLocation, rig::WithCamera("No Such Camera"));
    EXPECT_FALSE(rig::CameraOpens(rig.recorder));
    EXPECT_EQ(rig.recorder->GetVideoState(), CVirtualRecorder::VideoState::Failed);
    CRecorderStatus status;
    rig.recorder->GetStatus(&status);
    EXPECT_NE(status.status.find("failed to open"), std::string::npos) << status.status;

    ASSERT_TRUE(rig.ConnectToneDevice(rig::RealTimeTones(), &clock_));
    EXPECT_FALSE(rig::CameraOpens(rig.recorder));
    ASSERT_TRUE(ToneCaptureDevice::StartCapture());
    rig.recorder->StartRecording();
    ASSERT_TRUE(rig.recorder->IsRecording());
    rig.recorder->GetStatus(&status);
    EXPECT_TRUE(status.recordingStatus);
    EXPECT_NE(status.status.find("audio only"), std::string::npos) << status.status;
    ASSERT_TRUE(testsupport::StepClockTimes(clock_, kStepNs, 200));
    rig.recorder->BeginStopAt(kStart + 2.0);
    {
        testsupport::ClockDriver driver(clock_, kStepNs, 1, [&] { return clock_.WallSeconds() < kStart + 4.0; });
        rig.recorder->FinishStop();
    }
    ToneCaptureDevice::CloseCurrentDevice();
    EXPECT_TRUE(rig.recorder->GetMissingVideo().none);
    EXPECT_NEAR(rig.recorder->GetMissingVideo().missingSeconds, 2.0, 1e-6);

    const auto files = rig::ListTree(rig.RecordingsRoot());
    EXPECT_EQ(rig::FilesEndingIn(rig.RecordingsRoot(), ".mp3").size(), 2u) << ::testing::PrintToString(files);
    EXPECT_EQ(rig::FilesEndingIn(rig.RecordingsRoot(), ".mix").size(), 1u);
    EXPECT_TRUE(rig::FilesEndingIn(rig.RecordingsRoot(), ".hxv").empty());
    for (const auto& file : files) {
        std::vector<int16_t> pcm;
        long rate = 0;
        int channels = 0;
        ASSERT_TRUE(mp3test::Decode(testsupport::ReadWholeFile(rig.RecordingsRoot() + file), &pcm, &rate, &channels))
            << file;
        ASSERT_EQ(rate, 16000);
        // The encoder adds at most a frame of padding at each end.
        EXPECT_NEAR(static_cast<double>(pcm.size()) / rate, 2.0, 2 * 1152.0 / 16000) << file;
    }
}

// Video recording switched off: every frame is shown, nothing is written.
TEST_F(ScriptedCameraRecorderTest, VideoRecordingDisabledShowsTheFramesAndWritesNoVideoFile) {
    Connect(rig::Maps{{0}}, false);
    rig_->recorder->StartRecording();
    ASSERT_TRUE(Steps(150));
    Stop();
    ToneCaptureDevice::CloseCurrentDevice();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return rig_->app->GetFramesDisplayed() >= 16; }))
        << rig_->app->GetFramesDisplayed();
    EXPECT_TRUE(rig::FilesEndingIn(rig_->RecordingsRoot(), ".hxv").empty());
    EXPECT_EQ(rig::FilesEndingIn(rig_->RecordingsRoot(), ".mp3").size(), 1u);
}

// Short recordings one after another: every stop leaves no file open, and
// each recording has one video file holding its own frames only.
TEST_F(ScriptedCameraRecorderTest, StartStopLoopLeavesNoFileOpenAndEachRecordingItsOwnFrames) {
    Connect(rig::Maps{{0}, {1}}, true);
    // Past the rate converter's delay: the audio reaches the recorder.
    ASSERT_TRUE(Steps(50));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return rig_->recorder->GetLatestBlockEnd() > 0.0; }));
    const int baseline = rig::CountOpenFiles(rig_->DatabaseFolder());

    constexpr int kRounds = 20;
    std::vector<std::pair<double, double>> spans;
    for (int i = 0; i < kRounds; ++i) {
        const double from = clock_.WallSeconds();
        rig_->recorder->StartRecording();
        ASSERT_TRUE(rig_->recorder->IsRecording()) << i;
        // Stops between two frames: a frame taken at the very instant of a
        // stop belongs to the recording or not by whether the video thread
        // handled it before the stop began.
        int steps = 25 + 2 * (i % 5);
        if ((clock_.CounterNs() / kStepNs + steps) % 10 == 0) ++steps;
        ASSERT_TRUE(Steps(steps)) << i;
        spans.emplace_back(from, Stop());
        ASSERT_FALSE(rig_->recorder->IsRecording()) << i;
        EXPECT_FALSE(rig_->recorder->GetMissingVideo().none) << i;
        EXPECT_EQ(rig_->recorder->GetMissingVideo().missingSeconds, 0.0) << i;
        ASSERT_FALSE(rig_->recorder->GetVideoPath()->IsVideoFileOpen()) << "after stop " << i;
        ASSERT_EQ(rig::CountOpenFiles(rig_->DatabaseFolder()), baseline) << "after stop " << i;
    }
    // Frames keep coming while idle: none of them opens a file.
    ASSERT_TRUE(Steps(50));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return VideoCaughtUp(); }));
    EXPECT_FALSE(rig_->recorder->GetVideoPath()->IsVideoFileOpen());
    EXPECT_EQ(rig::CountOpenFiles(rig_->DatabaseFolder()), baseline);
    ToneCaptureDevice::CloseCurrentDevice();

    const auto paths = rig_->recorder->GetVideoPath()->GetVideoFilesWritten();
    EXPECT_EQ(rig::FilesEndingIn(rig_->RecordingsRoot(), ".hxv").size(), paths.size());
    ASSERT_EQ(paths.size(), static_cast<size_t>(kRounds));
    std::vector<int> filesOfSpan(spans.size(), 0);
    for (const auto& path : paths) {
        HxvTestFile video;
        std::string why;
        ASSERT_TRUE(ReadHxvTestFile(path, &video, &why)) << path << ": " << why;
        ASSERT_GE(video.frames.size(), 2u) << path;
        EXPECT_EQ(video.trailingBytes, 0u) << path;
        const double first = video.frames.front().header.epochTime;
        size_t span = 0;
        while (span < spans.size() && !(first >= spans[span].first && first < spans[span].second)) ++span;
        ASSERT_LT(span, spans.size()) << path << ": first frame outside every recording";
        ++filesOfSpan[span];
        for (const auto& frame : video.frames) EXPECT_LT(frame.header.epochTime, spans[span].second) << path;
        // Every frame of the span, none missing: one each tenth of a second.
        EXPECT_LT(first - spans[span].first, 0.1 + 1e-6) << path;
        EXPECT_GT(video.frames.back().header.epochTime, spans[span].second - 0.1 - 1e-6) << path;
    }
    for (size_t s = 0; s < spans.size(); ++s) EXPECT_EQ(filesOfSpan[s], 1) << "recording " << s;
}

// A camera slow to open (its first open on a machine can take seconds)
// while the recording has started: the recording takes its frames from the
// first one on, in a file of its own, and the stop says how much of the
// recording has no video; one that opens only after the stop leaves the
// recording without video, and the stop says so too. The audio is whole.
TEST_F(ScriptedCameraRecorderTest, ACameraThatOpensLateGivesTheRecordingItsFramesFromTheFirstOnAndTheStopSaysWhatIsMissing) {
    for (const bool opensBeforeStop : {true, false}) {
        SCOPED_TRACE(opensBeforeStop ? "opens 1.5 s into the recording" : "opens after the stop");
        // Holds the camera's open until released; the rig's recorders end first.
        plat::Event entered{plat::EventReset::Manual}, release{plat::EventReset::Manual};
        VirtualRecorderVideoPath::SetOpenHookForTesting([&](plat::Event& cancel) {
            entered.Set();
            plat::WaitAny({&release, &cancel});
        });
        // However the case ends: the recorders (and their open threads) go
        // before the hook and its events.
        struct Cleanup {
            std::function<void()> run;
            ~Cleanup() { run(); }
        } cleanup{[&] {
            rig_.reset();
            VirtualRecorderVideoPath::SetOpenHookForTesting({});
            release.Set();
        }};
        rig_ = std::make_unique<rig::RecorderRig>(rig::Maps{{0}}, rig::kLocation, rig::WithCamera(kCamera, true));
        ASSERT_TRUE(entered.Wait(60000));
        entered.Reset();
        ASSERT_TRUE(rig_->ConnectToneDevice(rig::RealTimeTones(), &clock_));
        ASSERT_TRUE(entered.Wait(60000));
        EXPECT_EQ(rig_->recorder->GetVideoState(), CVirtualRecorder::VideoState::Opening);
        ASSERT_TRUE(ToneCaptureDevice::StartCapture());
        // Only the tone device waits on the clock until the camera opens.
        int waiters = 1;
        // The camera counts its frames from its open: before it, none to wait for.
        const auto caughtUp = [&] { return !camera_.IsOpen() || VideoCaughtUp(); };
        const auto steps = [&](int n) {
            return testsupport::StepClockTimes(clock_, kStepNs, n, waiters, caughtUp) &&
                   clock_.WaitForWaiters(waiters) && testsupport::WaitUntil(caughtUp);
        };
        ASSERT_TRUE(steps(5));

        const double started = clock_.WallSeconds();
        rig_->recorder->StartRecording();
        ASSERT_TRUE(rig_->recorder->IsRecording());
        ASSERT_TRUE(steps(150));
        if (opensBeforeStop) {
            release.Set();
            ASSERT_TRUE(rig::CameraOpens(rig_->recorder));
            waiters = 2;
            ASSERT_TRUE(steps(95));  // stops between two frames
        }
        const double stopped = clock_.WallSeconds();
        rig_->recorder->BeginStopAt(stopped);
        {
            testsupport::ClockDriver driver(clock_, kStepNs, waiters,
                                            [&] { return caughtUp() && clock_.WallSeconds() < stopped + 2.0; });
            rig_->recorder->FinishStop();
        }
        ToneCaptureDevice::CloseCurrentDevice();

        const CVirtualRecorder::MissingVideo missing = rig_->recorder->GetMissingVideo();
        const auto videos = rig_->recorder->GetVideoPath()->GetVideoFilesWritten();
        EXPECT_EQ(missing.none, !opensBeforeStop);
        if (opensBeforeStop) {
            // Frame 0 at the open, 1.5 s after the start; one each tenth of
            // a second up to the stop 0.95 s later.
            EXPECT_NEAR(missing.missingSeconds, 1.5, 1e-6);
            ASSERT_EQ(videos.size(), 1u);
            HxvTestFile video;
            std::string why;
            ASSERT_TRUE(ReadHxvTestFile(videos[0], &video, &why)) << why;
            ASSERT_EQ(video.frames.size(), 10u);
            EXPECT_NEAR(video.frames.front().header.epochTime, started + 1.5, 1e-6);
            EXPECT_LT(video.frames.back().header.epochTime, stopped);
        } else {
            EXPECT_NEAR(missing.missingSeconds, stopped - started, 1e-6);
            EXPECT_TRUE(videos.empty());
        }
        EXPECT_EQ(rig::FilesEndingIn(rig_->RecordingsRoot(), ".mp3").size(), 1u);
        EXPECT_TRUE(rig_->recorder->GetGaps().empty());
    }
}

}  // namespace
