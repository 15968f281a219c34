/*
 * Drives chxTobrell with the test pattern device and checks what comes out: frames in a circular
 * queue, the results of Open, the device list and the messages passed on to a parent target. The
 * fixture tests create their grabbers as locals, so a grabber is gone before TearDown deletes the
 * elements its queue was set up with. Capture runs in real time, so the frame tests wait for a
 * count within a time limit instead of expecting frames at exact moments. The last test uses no
 * grabber and compares the ids of registered messages.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "CommonLibrary/DeviceInfo.h"
#include "CommonLibrary/GenericCircularQueue.h"
#include "grabber/chxTobrell.h"
#include "platform/bus/suite_messages.h"
#include "platform/messages/message_target.h"
#include "platform/messages/queue_target.h"
#include "platform/sync/event.h"
#include "platform/video/video.h"
#include "CommonLibrary/frames/CQJpegElement.h"
#include "tools/testsupport/wait_until.h"

namespace {

// Gives each test a fresh parent target, event and queue over 30 preallocated elements. The test
// owns those elements through pool, which is why TearDown deletes them one by one.
class TobrellTest : public ::testing::Test {
protected:
    void SetUp() override {
        CQJpegElement prototype;
        // The 1024000 bytes per element leave ample room for the raw frames used here: 320 x 240
        // YUY2 at 2 bytes a pixel takes 153600.
        ASSERT_TRUE(prototype.Allocate(1024000));
        ASSERT_TRUE(prototype.CreateCopies(&pool, 30));
        ASSERT_TRUE(queue.Initialize(pool, &event));
    }
    void TearDown() override {
        for (auto* e : pool) delete e;
    }
    plat::msg::QueueTarget parent;
    GenericCircularQueueElement::List pool;
    plat::Event event{plat::EventReset::Auto};
    GenericCircularQueue queue;
};

TEST_F(TobrellTest, TestPatternFramesReachTheQueueAtTheRate) {
    chxTobrell grabber(parent.Id(), false);
    const BITMAPINFOHEADER yuy2 = MakeBitmapInfoHeader(kFourCC_YUY2, 320, 240, 16);
    ASSERT_TRUE(grabber.Open(plat::video::kTestPatternName, 10, &yuy2, nullptr, &queue));
    // A frequency of 1e9 means the 64-bit stamps count nanoseconds, which the limit of 89'000'000
    // (89 ms) further down depends on.
    EXPECT_EQ(grabber.GetPerformanceFrequency(), 1e9);
    // The camera's own pace, in real time: the rate shows in the stamps below.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return queue.GetFilledCount() >= 10; }));
    // Stop comes before the queue is drained, so the Pop loop works on a finite set of frames and
    // the later check for an empty queue means something.
    grabber.Stop();
    EXPECT_GE(queue.GetFilledCount(), 10);
    CQJpegElement out;
    double last = 0;
    std::vector<uint64_t> stamps;
    while (queue.Pop(&out)) {
        EXPECT_EQ(out.GetLength(), 320u * 240 * 2);
        EXPECT_EQ(out.GetWidth(), 320);
        EXPECT_EQ(out.GetHeight(), 240);
        // Zero marks that there is no earlier frame yet; from the second frame on, the epoch time
        // must strictly increase.
        if (last != 0) {
            EXPECT_GT(out.GetEpochTime(), last);
        }
        last = out.GetEpochTime();
        stamps.push_back(out.GetTimeStamp64());
    }
    // Never faster than asked: a frame handed over late is followed by one
    // on time, but two frames apart are an interval (less the slack) apart.
    for (size_t i = 2; i < stamps.size(); ++i)
        EXPECT_GE(stamps[i] - stamps[i - 2], 89'000'000u) << "frame " << i;
    // Three intervals at the rate asked for: a capture still running would have put a frame into
    // the drained queue by then.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(queue.GetFilledCount(), 0) << "no frame after Stop";
    BITMAPINFO grabbed;
    grabber.CopyGrabberBitmapInfo(grabbed);
    EXPECT_EQ(grabbed.bmiHeader.biCompression, kFourCC_YUY2);
    EXPECT_EQ(grabbed.bmiHeader.biWidth, 320);
    EXPECT_FALSE(grabber.Open(plat::video::kTestPatternName, 10, &yuy2, nullptr, &queue))
        << "an object captures once";
}

TEST_F(TobrellTest, OpenReportsWhetherTheCameraReallyStarted) {
    const BITMAPINFOHEADER mjpg = MakeBitmapInfoHeader(kFourCC_MJPG, 640, 480, 24);
    struct Case {
        std::string name;
        BITMAPINFOHEADER format;
        bool opens;
    };
    const std::string pattern = plat::video::kTestPatternName;
    std::string upper = pattern;
    // The cast to unsigned char is needed because std::toupper is undefined for negative values
    // other than EOF.
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const Case cases[] = {
        {"No Such Camera", mjpg, false},
        {pattern + ":1", mjpg, false},                            // only one such device
        {pattern, MakeBitmapInfoHeader(kFourCC_MJPG, 64, 48, 24), true},        // the pattern takes any size
        {pattern, MakeBitmapInfoHeader(kFourCC_MJPG, 160, 120, 24), true},
        {pattern, MakeBitmapInfoHeader(kFourCC_YUY2, 334, 222, 16), true},
        {pattern, MakeBitmapInfoHeader(kFourCC_MJPG, 0, 48, 24), false},         // but not no size
        {pattern, MakeBitmapInfoHeader(kFourCC_MJPG, 64, 100000, 24), false},    // nor a huge one
        {pattern, MakeBitmapInfoHeader(kFourCC_YUY2, 640, 480, 24), false},     // bit count differs
        {upper, mjpg, true},                                      // names ignore case
        {pattern + ":", mjpg, true},                              // no number: the first
        {pattern + ":0", mjpg, true},
    };
    for (const auto& c : cases) {
        // A new grabber for each case, since an object captures once and a second Open on it would
        // fail whatever the format. Stop is called after refused opens too, so it has to cope with
        // a camera that never started.
        chxTobrell grabber(parent.Id(), false);
        EXPECT_EQ(grabber.Open(c.name, 5, &c.format, nullptr, &queue), c.opens) << c.name;
        grabber.Stop();
    }
}

TEST_F(TobrellTest, DeviceListCarriesFormatsAsHeaders) {
    chxTobrell grabber(parent.Id(), false);
    PackableObjectCollection devices;
    EXPECT_EQ(grabber.EnumerateVideoDevices(devices), 0);
    ASSERT_GE(devices.GetCount(), 1);
    // The pattern is looked up from the end of the list because real cameras on the machine may
    // come before it. The collection hands out a base type, hence the checked cast.
    auto* last = dynamic_cast<chxVideoDeviceInfo*>(devices.GetAt(devices.GetCount() - 1));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->GetDescription(), plat::video::kTestPatternName);
    EXPECT_EQ(last->GetBitmapHeaderCount(), 12);
    BITMAPINFOHEADER first;
    ASSERT_TRUE(last->CopyBitmapHeader(0, &first));
    EXPECT_EQ(first.biSize, 40u);
    EXPECT_EQ(first.biCompression, kFourCC_MJPG);

    chxVideoDeviceInfo info;
    // Enumerating into the caller's collection does not fill the grabber's own list: the lookup by
    // name fails here and succeeds only after Initialize.
    EXPECT_FALSE(grabber.GetVideoDeviceInfo(std::string(plat::video::kTestPatternName), &info));
    grabber.Initialize();
    EXPECT_EQ(grabber.GetVideoDeviceCount(), devices.GetCount());
    EXPECT_TRUE(grabber.GetVideoDeviceInfo(std::string(plat::video::kTestPatternName), &info));
    EXPECT_EQ(info.GetBitmapHeaderCount(), 12);
    EXPECT_FALSE(grabber.GetVideoDeviceInfo(std::string("tamberlo test pattern"), &info));
    EXPECT_FALSE(grabber.GetVideoDeviceInfo(999, &info));
}

TEST_F(TobrellTest, FrameReadyIsPostedOnToTheParent) {
    chxTobrell grabber(parent.Id(), false);
    // The 7 and 9 are there to show that the parameters are not passed on: the parent must receive
    // zeros in both.
    ASSERT_TRUE(plat::msg::PostMessage(grabber.GetWindowTarget(), chxTobrell::kFrameReadyMessage, 7, 9));
    ASSERT_TRUE(plat::msg::PostMessage(grabber.GetWindowTarget(), plat::msg::RegisterMessage("WM_GRAPHNOTIFY"), 1, 1));
    // Both messages count as handled, but only the frame notice reaches the parent; the second Get
    // finds nothing for the graph message.
    EXPECT_EQ(grabber.PumpMessages(), 2);
    plat::msg::Message m;
    ASSERT_TRUE(parent.Get(&m, 0));
    EXPECT_EQ(m.id, 1325u);
    EXPECT_EQ(m.wParam, 0u);
    EXPECT_EQ(m.lParam, 0);
    EXPECT_FALSE(parent.Get(&m, 0));
}

TEST_F(TobrellTest, StopWithoutOpenOnlySetsTheRate) {
    chxTobrell grabber(parent.Id(), false);
    // The 25 makes the effect of Stop visible: the rate must read 1 afterwards, even though
    // nothing was capturing.
    grabber.SetCaptureFrameRate(25);
    grabber.Stop();
    EXPECT_EQ(grabber.GetCaptureFPS(), 1);
    EXPECT_FALSE(grabber.IsStreaming());
}

// A Stop before the Open must not end the capture the Open starts: frames
// keep coming at the rate asked for.
TEST_F(TobrellTest, AGrabberStoppedBeforeItWasOpenedStillDeliversFrames) {
    chxTobrell grabber(parent.Id(), false);
    grabber.Stop();
    const BITMAPINFOHEADER yuy2 = MakeBitmapInfoHeader(kFourCC_YUY2, 320, 240, 16);
    ASSERT_TRUE(grabber.Open(plat::video::kTestPatternName, 10, &yuy2, nullptr, &queue));
    // The earlier Stop left a rate of 1; Open has to replace it with the 10 it was given, or the
    // frames would come far too slowly.
    EXPECT_EQ(grabber.GetCaptureFPS(), 10);
    // The loop sleeps on the queue's event for at most a second at a time and then looks at the
    // count again, so several frames behind one signal, or a missed signal, cannot stall it. The
    // 30 seconds bound a capture that never delivers.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (queue.GetFilledCount() < 5 && std::chrono::steady_clock::now() < deadline) event.Wait(1000);
    EXPECT_GE(queue.GetFilledCount(), 5);
    grabber.Stop();
}

// A cancelled open (its owner is shutting down) does not start the camera,
// and the grabber still goes cleanly.
TEST_F(TobrellTest, ACancelledOpenReturnsFalseWithoutCapturing) {
    chxTobrell grabber(parent.Id(), false);
    // The cancel comes before the Open, so the grabber must remember it rather than merely
    // interrupt an open in progress.
    grabber.CancelOpen();
    const BITMAPINFOHEADER yuy2 = MakeBitmapInfoHeader(kFourCC_YUY2, 320, 240, 16);
    EXPECT_FALSE(grabber.Open(plat::video::kTestPatternName, 10, &yuy2, nullptr, &queue));
    EXPECT_FALSE(grabber.IsStreaming());
    grabber.Stop();
}

TEST(TobrellLibrary, RegistersTheSuitesMessagesWhenItLoads) {
    // A name registered now gets a later id than every name registered
    // while the library loaded, before this test ran.
    const uint32_t fresh = plat::msg::RegisterMessage("Grabber test: a name of its own");
    ASSERT_NE(fresh, 0u);
    // Registering a known name again returns the id it already has. A name the library had not
    // registered would get its first id here, after fresh, and fail the comparison.
    for (const char* name : plat::bus::kSuiteMessageNames) {
        const uint32_t id = plat::msg::RegisterMessage(name);
        EXPECT_NE(id, 0u) << name;
        EXPECT_LT(id, fresh) << name;
    }
}

}  // namespace
