/*
 * Exercises the camera layer from listing to captured frames, using the built-in test pattern so
 * that no real camera is needed. The first case checks which libraries are mapped before and after
 * the first listing, so it depends on nothing having listed a camera earlier in the process. The
 * other cases check the listed formats, the frame size arithmetic, a capture in each of the four
 * formats, and two ways an Open is refused.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/video/video.h"
#include "tools/testsupport/mapped_objects.h"
#include "tools/testsupport/wait_until.h"

namespace {

using plat::video::Capture;
using plat::video::Device;
using plat::video::Format;

// The result of ListDevices is ignored here because the pattern is searched for by name. When it
// is missing the test is marked failed and an empty Device comes back, which has no source.
Device TestPattern() {
    std::vector<Device> devices;
    std::string why;
    plat::video::ListDevices(&devices, &why);
    for (auto& d : devices)
        if (d.name == plat::video::kTestPatternName) return d;
    ADD_FAILURE() << "test pattern not listed: " << why;
    return Device{};
}

// A program that links the camera classes loads GStreamer when it first
// lists or opens a camera, not at its start (each suite runs in a process of
// its own, so nothing before this case has listed one).
TEST(CameraModuleTest, GStreamerIsLoadedWhenACameraIsFirstListed) {
    EXPECT_FALSE(testsupport::IsMapped("libgstreamer-1.0.so"));
    // Constructing a Capture and asking for its state must not load the module, because its
    // backend is made only in Open.
    Capture unopened;
    EXPECT_FALSE(unopened.IsRunning());
    EXPECT_FALSE(testsupport::IsMapped("libgstreamer-1.0.so"));
    EXPECT_FALSE(testsupport::IsMapped("libtamberlo-video.so"));

    std::vector<Device> devices;
    std::string why;
    EXPECT_TRUE(plat::video::ListDevices(&devices, &why)) << why;
    EXPECT_TRUE(testsupport::IsMapped("libtamberlo-video.so"));
    EXPECT_TRUE(testsupport::IsMapped("libgstreamer-1.0.so"));
}

TEST(VideoDevicesTest, TestPatternIsListedLastWithItsFormats) {
    std::vector<Device> devices;
    std::string why;
    ASSERT_TRUE(plat::video::ListDevices(&devices, &why)) << why;
    ASSERT_FALSE(devices.empty());
    const Device& d = devices.back();
    EXPECT_EQ(d.name, plat::video::kTestPatternName);
    // Four formats at three sizes each give 12 entries.
    EXPECT_EQ(d.formats.size(), 12u);
    EXPECT_NE(std::find(d.formats.begin(), d.formats.end(), Format{plat::video::kYUY2, 640, 480, 16}),
              d.formats.end());
}

TEST(VideoDevicesTest, ExpectedFrameBytes) {
    EXPECT_EQ(plat::video::ExpectedFrameBytes({plat::video::kYUY2, 640, 480, 16}), 640u * 480 * 2);
    EXPECT_EQ(plat::video::ExpectedFrameBytes({plat::video::kI420, 640, 480, 12}), 640u * 480 * 3 / 2);
    // A row of 10 pixels is 240 bits; (240 + 31) / 32 = 8 words of 4 bytes make 32 bytes instead
    // of 30, and there are two rows.
    EXPECT_EQ(plat::video::ExpectedFrameBytes({plat::video::kRGB24, 10, 2, 24}), 32u * 2);  // rows padded to 4
    EXPECT_EQ(plat::video::ExpectedFrameBytes({plat::video::kMJPG, 640, 480, 24}), 0u);
}

struct Frames {
    std::mutex lock;
    std::vector<std::vector<uint8_t>> frames;
    std::atomic<int> count{0};
    void Add(const uint8_t* p, size_t n) {
        std::lock_guard<std::mutex> g(lock);
        // The bytes are copied for checking after the capture, and only the first three frames are
        // kept; count still goes up for later ones.
        if (frames.size() < 3) frames.emplace_back(p, p + n);
        ++count;
    }
};

class VideoCaptureFormats : public ::testing::TestWithParam<uint32_t> {};

TEST_P(VideoCaptureFormats, TestPatternDeliversFramesOfTheFormat) {
    Device device = TestPattern();
    Format f{GetParam(), 320, 240, 0};
    // Declared before capture, so capture is destroyed and stopped first, even when an ASSERT
    // leaves the test early. The callback refers to this object.
    Frames frames;
    Capture capture;
    std::string why;
    ASSERT_TRUE(capture.Open(device, f, [&](const uint8_t* p, size_t n) { frames.Add(p, n); }, 10000, &why))
        << why;
    testsupport::WaitUntil([&] { return frames.count >= 5; });
    capture.Stop();
    const int after = frames.count;
    // At 30 frames per second, 100 ms covers about three frames, so a stream still running would
    // show up in the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(frames.count, after) << "no callback after Stop";
    ASSERT_GE(after, 5);
    const size_t expected = plat::video::ExpectedFrameBytes(f);
    for (auto& fr : frames.frames) {
        // MJPG frames vary in length, so their start is checked for the JPEG marker FF D8 instead
        // of their size.
        if (f.fourcc == plat::video::kMJPG) {
            ASSERT_GE(fr.size(), 4u);
            EXPECT_EQ(fr[0], 0xFF);
            EXPECT_EQ(fr[1], 0xD8);
        } else {
            EXPECT_EQ(fr.size(), expected);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllCodes, VideoCaptureFormats,
                         ::testing::Values(plat::video::kMJPG, plat::video::kYUY2, plat::video::kI420,
                                           plat::video::kRGB24));

TEST(VideoCaptureTest, AFormatTheDeviceCannotGiveFailsTheOpen) {
    Device device = TestPattern();
    Capture capture;
    std::string why;
    // A code the capture path has no pipeline for is refused before anything starts.
    EXPECT_FALSE(capture.Open(device, Format{plat::video::FourCC('H', '2', '6', '4'), 320, 240, 24},
                              [](const uint8_t*, size_t) {}, 2000, &why));
    EXPECT_FALSE(why.empty());
    EXPECT_FALSE(capture.IsRunning());
}

TEST(VideoCaptureTest, AMissingDeviceFailsTheOpen) {
    Capture capture;
    std::string why;
    EXPECT_FALSE(capture.Open(Device{}, Format{plat::video::kYUY2, 320, 240, 16}, nullptr, 1000, &why));
    EXPECT_EQ(why, "no such device");
}

}  // namespace
