#include <gtest/gtest.h>

#include <functional>

#include <memory>
#include <vector>

#include "CommonLibrary/GenericCircularQueue.h"
#include "grabber/CSampleGrabberCallback.h"
#include "grabber/CaptureSettings.h"
#include "platform/sync/event.h"
#include "CommonLibrary/frames/CQJpegElement.h"

namespace {

// A clock the test moves: wall and counter advance together unless a test
// steps the wall clock alone.
double gWall = 0.0;
int64_t gCounter = 0;
double FakeWall() { return gWall; }
int64_t FakeCounter() { return gCounter; }
void Advance(double seconds) {
    gWall += seconds;
    gCounter += static_cast<int64_t>(seconds * 1e9);
}

BITMAPINFOHEADER Yuy2(int w, int h) {
    BITMAPINFOHEADER b = MakeBitmapInfoHeader(kFourCC_YUY2, w, h, 16);
    b.biSizeImage = static_cast<uint32_t>(w * h * 2);
    return b;
}

TEST(CaptureSettingsTest, RateQualityAndRequestedFormat) {
    CaptureSettings s;
    s.SetFrameRate(0);
    EXPECT_EQ(s.framesPerSecond.load(), 1);
    EXPECT_DOUBLE_EQ(s.frameInterval.load(), 1.0);
    s.SetFrameRate(15);
    EXPECT_EQ(s.framesPerSecond.load(), 15);
    EXPECT_DOUBLE_EQ(s.frameInterval.load(), 1.0 / 15);

    EXPECT_EQ(s.encodingQuality.load(), 80u);
    EXPECT_FALSE(s.SetEncodingQualityByPercentage(0));
    EXPECT_FALSE(s.SetEncodingQualityByPercentage(101));
    EXPECT_EQ(s.encodingQuality.load(), 80u);
    EXPECT_TRUE(s.SetEncodingQualityByPercentage(1));
    EXPECT_TRUE(s.SetEncodingQualityByPercentage(100));
    EXPECT_EQ(s.encodingQuality.load(), 100u);

    const BITMAPINFOHEADER mjpg = MakeBitmapInfoHeader(kFourCC_MJPG, 1280, 720, 24);
    s.SetRequestedFormat(&mjpg);
    EXPECT_EQ(s.sourceBitmapInfo.bmiHeader, mjpg);
    const BITMAPINFOHEADER& u = s.userBitmapInfo.bmiHeader;
    EXPECT_EQ(u.biWidth, 1280);
    EXPECT_EQ(u.biHeight, 720);
    EXPECT_EQ(u.biBitCount, 24);
    EXPECT_EQ(u.biCompression, kBI_RGB);
    EXPECT_EQ(u.biSizeImage, 3u * 1280 * 720);
    s.SetRequestedFormat(nullptr);
    EXPECT_EQ(s.sourceBitmapInfo.bmiHeader, mjpg);
}

class FrameStepTest : public ::testing::Test {
protected:
    void SetUp() override {
        gWall = 1700000000.0;
        gCounter = 5'000'000'000;
        CQJpegElement prototype;
        ASSERT_TRUE(prototype.Allocate(64 * 1024));
        ASSERT_TRUE(prototype.CreateCopies(&pool, 64));
        ASSERT_TRUE(queue.Initialize(pool, &event));
        settings.jpegQueue.store(&queue);
        settings.SetRequestedFormat(&format);
        step = std::make_unique<CSampleGrabberCallback>(&settings, nullptr,
                                                       CSampleGrabberCallback::Clocks{&FakeWall, &FakeCounter});
    }
    void TearDown() override {
        for (auto* e : pool) delete e;
    }
    // Feeds frames every period seconds for the given time; returns how many the queue got.
    int Feed(double period, double seconds) {
        const int before = queue.GetFilledCount();
        for (double t = 0; t < seconds - 1e-9; t += period) {
            step->ProcessFrame(frame.data(), static_cast<long>(frame.size()));
            Advance(period);
        }
        return queue.GetFilledCount() - before;
    }
    // A fresh pacing at the given rate fed one frame at each of the times
    // (seconds from now); returns the stamps the queue got, and moves the
    // clock well past them.
    std::vector<double> StampsTaken(int rate, const std::vector<double>& times) {
        CaptureSettings s;
        s.SetRequestedFormat(&format);
        s.SetFrameRate(rate);
        s.jpegQueue.store(&queue);
        CSampleGrabberCallback cb(&s, nullptr, CSampleGrabberCallback::Clocks{&FakeWall, &FakeCounter});
        const double wall0 = gWall;
        const int64_t counter0 = gCounter;
        std::vector<double> stamps;
        CQJpegElement out;
        for (const double at : times) {
            gWall = wall0 + at;
            gCounter = counter0 + static_cast<int64_t>(at * 1e9);
            cb.ProcessFrame(frame.data(), static_cast<long>(frame.size()));
            while (queue.Pop(&out)) stamps.push_back(out.GetEpochTime());
        }
        gWall = wall0 + 10.0;
        gCounter = counter0 + 10'000'000'000;
        return stamps;
    }

    BITMAPINFOHEADER format = Yuy2(16, 8);
    std::vector<uint8_t> frame = std::vector<uint8_t>(16 * 8 * 2, 0x55);
    GenericCircularQueueElement::List pool;
    plat::Event event{plat::EventReset::Auto};
    GenericCircularQueue queue;
    CaptureSettings settings;
    std::unique_ptr<CSampleGrabberCallback> step;
};

// The rate asked is what the queue gets whenever the camera is at least as
// fast, whatever the ratio of the two and with the camera's jitter; a slower
// camera gives every frame it has and no burst when it catches up.
TEST_F(FrameStepTest, TheQueueGetsTheRateAskedWhenTheCameraIsFastEnough) {
    struct Case {
        double cameraFps;
        int rate;
        double jitterMs;  // each camera frame early or late by up to this
        int taken;        // of 3 s of camera frames
    };
    const Case cases[] = {
        {30, 20, 0, 60}, {30, 20, 4, 60}, {30, 10, 0, 30}, {30, 30, 0, 90}, {30, 30, 4, 90},
        {25, 20, 0, 60}, {60, 25, 2, 75}, {20, 20, 3, 60}, {15, 20, 0, 45}, {12, 20, 3, 36},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cameraFps << " fps camera, rate " << c.rate << ", jitter "
                                        << c.jitterMs << " ms");
        std::vector<double> times;
        const int frames = static_cast<int>(c.cameraFps * 3.0 + 0.5);
        for (int k = 0; k < frames; ++k) {
            // Jitter that changes sign from frame to frame, never on the first.
            const double jitter = k == 0 ? 0.0 : ((k * 7) % 5 - 2) / 2.0 * c.jitterMs / 1000.0;
            times.push_back(k / c.cameraFps + jitter);
        }
        const std::vector<double> stamps = StampsTaken(c.rate, times);
        EXPECT_EQ(static_cast<int>(stamps.size()), c.taken);
        // Never more than the rate over any second: a frame may come early by
        // the slack, one a second before it late by a camera frame at most.
        for (size_t i = static_cast<size_t>(c.rate); i < stamps.size(); ++i)
            EXPECT_GT(stamps[i] - stamps[i - static_cast<size_t>(c.rate)], 1.0 - 1.0 / c.cameraFps - 0.0101) << i;
        for (size_t i = 1; i < stamps.size(); ++i) EXPECT_GT(stamps[i], stamps[i - 1]) << i;
    }
}

// A camera that now and then sends nothing for a few frames and then goes
// on (a hiccup): the frame taken late after it is never followed by the next
// on-time one a moment later, and the rate asked is still what the queue gets
// between hiccups.
TEST_F(FrameStepTest, ACameraHiccupEarnsNoFramesCloserThanThePacingFloor) {
    struct Case {
        double cameraFps;
        int rate;
        int every;    // a hiccup every this many camera frames
        int missing;  // of which the frames after the first go missing
    };
    const Case cases[] = {{30, 10, 9, 2}, {30, 10, 7, 1}, {30, 10, 12, 2}, {25, 10, 11, 2}, {30, 20, 10, 1}, {30, 15, 13, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cameraFps << " fps camera, rate " << c.rate << ", " << c.missing
                                        << " missing every " << c.every);
        std::vector<double> times;
        const int frames = static_cast<int>(c.cameraFps * 6.0);
        for (int k = 0; k < frames; ++k)
            if (k % c.every < 1 || k % c.every > c.missing) times.push_back(k / c.cameraFps);
        const std::vector<double> stamps = StampsTaken(c.rate, times);
        const double floor = 1.0 / c.rate - 0.75 / c.cameraFps;
        for (size_t i = 1; i < stamps.size(); ++i) EXPECT_GE(stamps[i] - stamps[i - 1], floor - 1e-6) << i;
        // A hiccup costs at most the frame it delayed.
        const int hiccups = frames / c.every;
        EXPECT_GE(static_cast<int>(stamps.size()), c.rate * 6 - hiccups) << stamps.size();
        EXPECT_LE(static_cast<int>(stamps.size()), c.rate * 6 + 1);
    }
}

TEST_F(FrameStepTest, FramesCarryTheirSizeAndTheFirstFrameTime) {
    settings.SetFrameRate(20);
    EXPECT_EQ(Feed(1.0 / 30, 1.0), 20);
    CQJpegElement out;
    ASSERT_TRUE(queue.Pop(&out));
    EXPECT_EQ(out.GetWidth(), 16);
    EXPECT_EQ(out.GetHeight(), 8);
    EXPECT_EQ(out.GetLength(), frame.size());
    EXPECT_DOUBLE_EQ(out.GetEpochTime(), 1700000000.0);
    EXPECT_TRUE(step->IsStreaming());
}

TEST_F(FrameStepTest, HighRatesBecome20AtTheFirstFrame) {
    struct Case { int rate; int after; };
    for (Case c : {Case{34, 34}, Case{35, 20}, Case{-5, 20}}) {
        CaptureSettings s;
        s.SetRequestedFormat(&format);
        s.SetFrameRate(c.rate);
        CSampleGrabberCallback cb(&s, nullptr, CSampleGrabberCallback::Clocks{&FakeWall, &FakeCounter});
        cb.ProcessFrame(frame.data(), static_cast<long>(frame.size()));
        EXPECT_EQ(s.framesPerSecond.load(), c.after) << c.rate;
    }
}

TEST_F(FrameStepTest, FirstFrameAlwaysTakenAndEqualTimesDropped) {
    settings.SetFrameRate(1);
    step->ProcessFrame(frame.data(), static_cast<long>(frame.size()));
    step->ProcessFrame(frame.data(), static_cast<long>(frame.size()));
    EXPECT_EQ(queue.GetFilledCount(), 1);
    // After Stop's rate of 1, at most one frame per second passes: over the
    // next 3 s (frames at 0.0 .. 2.9) those at 1.0 and 2.0.
    EXPECT_EQ(Feed(0.1, 3.0), 2);
}

// Stamps are the counter's spacing on the wall clock's scale: exact while
// the wall reading only jitters; a wall clock that runs fast or slow is
// followed by steps no larger than the drift allowed, stamps keep
// increasing, and no frame is lost for it.
TEST_F(FrameStepTest, StampsFollowTheWallClockWithTheCountersSpacing) {
    settings.SetFrameRate(10);
    CQJpegElement out;
    // Feeds 10-fps frames with the wall clock moved by wallShift(i) against
    // the counter just around the reading; returns the stamps.
    auto run = [&](int frames, const std::function<double(int)>& wallShift, bool keep) {
        std::vector<double> stamps;
        for (int i = 0; i < frames; ++i) {
            const double shift = wallShift(i);
            gWall += shift;
            step->ProcessFrame(frame.data(), static_cast<long>(frame.size()));
            if (!keep) gWall -= shift;
            Advance(0.1);
            while (queue.Pop(&out)) stamps.push_back(out.GetEpochTime());
        }
        return stamps;
    };
    auto expectSpacing = [](const std::vector<double>& stamps, double least, double most) {
        for (size_t i = 1; i < stamps.size(); ++i) {
            EXPECT_GE(stamps[i] - stamps[i - 1], least) << i;
            EXPECT_LE(stamps[i] - stamps[i - 1], most) << i;
        }
    };
    // The wall reading of a pair lags the counter by up to 15 us, as a
    // preemption between the two readings may make it.
    std::vector<double> stamps = run(50, [](int i) { return -(i % 3) * 5e-6; }, false);
    ASSERT_EQ(stamps.size(), 50u);
    expectSpacing(stamps, 0.1 - 1e-6, 0.1 + 1e-6);
    EXPECT_NEAR(stamps.back(), gWall - 0.1, 1e-4);
    // A wall clock that runs fast, then one that runs slow.
    stamps = run(100, [](int) { return 0.001; }, true);
    EXPECT_EQ(stamps.size(), 100u);
    expectSpacing(stamps, 0.1 - 1e-6, 0.1 + 0.0215);
    EXPECT_NEAR(stamps.back(), gWall - 0.1, 0.021);
    stamps = run(100, [](int) { return -0.001; }, true);
    EXPECT_EQ(stamps.size(), 100u);
    expectSpacing(stamps, 0.1 - 0.0215, 0.1 + 1e-6);
    EXPECT_NEAR(stamps.back(), gWall - 0.1, 0.021);
}

TEST_F(FrameStepTest, AWallClockStepBackDoesNotStopTheVideo) {
    settings.SetFrameRate(10);
    EXPECT_EQ(Feed(0.1, 1.0), 10);
    gWall -= 3600.0;  // the system clock is set back an hour
    EXPECT_EQ(Feed(0.1, 1.0), 10);
    CQJpegElement out;
    double last = 0;
    while (queue.Pop(&out)) last = out.GetEpochTime();
    EXPECT_LT(last, 1700000000.0) << "frames keep the wall-clock stamp";
}

TEST_F(FrameStepTest, MisfitAndEmptyFramesAreNotPushed) {
    settings.SetFrameRate(10);
    std::vector<uint8_t> shortFrame(100, 1);
    step->ProcessFrame(shortFrame.data(), static_cast<long>(shortFrame.size()));
    Advance(0.2);
    step->ProcessFrame(shortFrame.data(), static_cast<long>(shortFrame.size()));
    EXPECT_EQ(queue.GetFilledCount(), 0);
    EXPECT_EQ(step->GetDroppedMisfitFrames(), 2u);
    Advance(0.2);
    step->ProcessFrame(frame.data(), 0);
    EXPECT_EQ(queue.GetFilledCount(), 0);
    Advance(0.2);
    step->ProcessFrame(frame.data(), static_cast<long>(frame.size()));
    EXPECT_EQ(queue.GetFilledCount(), 1);
}

TEST_F(FrameStepTest, WithoutQueuesFramesAreOnlyTimed) {
    settings.jpegQueue.store(nullptr);
    settings.SetFrameRate(10);
    step->ProcessFrame(frame.data(), static_cast<long>(frame.size()));
    EXPECT_EQ(queue.GetFilledCount(), 0);
    EXPECT_TRUE(step->IsStreaming());
}

}  // namespace
