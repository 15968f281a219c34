// The real path: the wave-input driver registered by the register-server
// tool, capturing a file-backed PCM, read through the ASIO capture device.
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

#include "asiodriver/tests/test_support.h"
#include "platform/proc/process.h"
#include "platform/registry/registry.h"
#include "recorder/engine/asio/AsioCaptureDevice.h"
#include "recorder/engine/asio/tests/AsioTestSupport.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/temp_dir.h"

namespace asio_test {
namespace {

constexpr int kRate = 16000;  // the tone's rate; the file holds samples only
constexpr int kBlock = 576;  // the driver's default "Sample Block Size"

// 1000 Hz at 16000 samples a second repeats every 16 samples: 0 at i = 0, 12000 at i = 4, -12000
// at i = 12. The same function fills the file and checks the result, so the samples can be
// compared exactly.
int16_t Tone(int i) {
    return static_cast<int16_t>(std::lround(12000.0 * std::sin(2.0 * std::numbers::pi * 1000.0 * i / kRate)));
}
int16_t Silence(int) { return 0; }

// -100 stands for a tool that did not start or did not end within a minute, which keeps it apart
// from the 0 the test expects.
int RunRegsvr(const std::vector<std::string>& arguments) {
    plat::proc::ChildProcess child;
    if (!child.Start(testsupport::BuildTreeFile(REGSVR_PROGRAM), arguments) || !child.Wait(60000)) return -100;
    return child.ExitCode();
}

TEST(TessalyCapture, TheToneOfTheRightChannelArrivesInBlocksOfTheDriversSize) {
    testsupport::TempDir dir;
    // 60 blocks in the file against the 40 waited for, so the tone does not run out before the
    // collector has its count.
    constexpr int kFrames = kBlock * 60;
    ASSERT_TRUE(tessaly::test::WriteStereoFile(dir.file("tone.raw"), kFrames, Silence, Tone));
    ASSERT_TRUE(tessaly::test::UseAlsaConfiguration(
        dir.file("asoundrc"), {{"asio_host_tone", "Asio Host Tone", dir.file("tone.raw")}}, false));
    // Registering must come before the key is opened below, which expects the driver's entry to
    // exist.
    ASSERT_EQ(RunRegsvr({"-s", testsupport::BuildTreeFile(TESSALY_LIBRARY)}), 0);
    plat::registry::Key key;
    ASSERT_EQ(plat::registry::Key::Open(plat::registry::Root::LocalMachine, "SOFTWARE\\ASIO\\Tessaly", &key),
              plat::registry::Result::Ok);
    // Selects the input by the name given to the ALSA configuration above; the two strings must
    // stay the same.
    ASSERT_EQ(key.SetString("Wave Device01", "Asio Host Tone"), plat::registry::Result::Ok);

    int32_t rate = 0, bytesPerSample = 0, bufferBytes = 0, formatCode = 0, sampleType = -1;
    std::string status;
    ASSERT_TRUE(AsioCaptureDevice::OpenDeviceByName("Tessaly", &rate, &bytesPerSample, &bufferBytes, &formatCode,
                                                    &sampleType, &status, 0))
        << status;
    EXPECT_GT(rate, 0);
    EXPECT_EQ(bytesPerSample, 2);
    // Bytes of one channel: 576 samples of 2 bytes make 1152.
    EXPECT_EQ(bufferBytes, kBlock * 2);
    EXPECT_EQ(formatCode, 2);
    EXPECT_EQ(sampleType, ASIOSTInt16LSB);
    ASSERT_EQ(AsioCaptureDevice::GetInputChannelCount(), 2);

    constexpr int kBlocks = 40;
    // The file-backed PCM is read as fast as it is taken: the collector
    // moves the device's clock on by each block, as hardware would take.
    plat::ManualClock clock;
    AsioCaptureDevice::SetCaptureClock(&clock);
    BlockCollector collector(kBlocks, &clock, true);
    // The second argument is the length of a block in seconds, 576 / 16000 = 0.036 at the tone's
    // rate.
    ASSERT_TRUE(AsioCaptureDevice::AllocateChannelBuffers(bufferBytes, (bufferBytes / 2) / double(rate)));
    AsioCaptureDevice::SetDataCallback(&BlockCollector::Callback, &collector);
    const double started = clock.WallSeconds();
    ASSERT_TRUE(AsioCaptureDevice::StartCapture());
    // Only an EXPECT, so that a timeout still goes on to stop and close the device. The callback
    // uses the collector and the clock, both locals of this test, and must not run after they are
    // gone.
    EXPECT_TRUE(collector.WaitDone(30000));
    ASSERT_TRUE(AsioCaptureDevice::StopCapture());
    EXPECT_TRUE(AsioCaptureDevice::CloseCurrentDevice());

    const auto blocks = collector.blocks();
    // More than 40 may come, since blocks can still arrive between the signal and the stop.
    ASSERT_GE(blocks.size(), size_t(kBlocks));
    for (const auto& block : blocks) {
        EXPECT_EQ(block.filledBytes, kBlock * 2);
        // The start time may lie up to a second before the capture began, but not after the
        // callback that delivers the block.
        EXPECT_GE(block.startTime, started - 1.0);
        EXPECT_LE(block.startTime, block.callbackTime);
    }
    const auto left = collector.samples(0);
    const auto right = collector.samples(1);
    ASSERT_GE(right.size(), size_t(kBlocks * kBlock));
    for (int i = 0; i < kBlocks * kBlock; ++i) {
        // An exact match from sample 0 shows that nothing was lost, repeated, shifted or scaled
        // across the block borders. The silent left channel would show the tone if the channels
        // were swapped.
        ASSERT_EQ(right[static_cast<size_t>(i)], Tone(i)) << "sample " << i;
        ASSERT_EQ(left[static_cast<size_t>(i)], 0) << "sample " << i;
    }
    // Takes the driver's registration back out, so that it does not stay behind for later tests.
    EXPECT_EQ(RunRegsvr({"-u", testsupport::BuildTreeFile(TESSALY_LIBRARY)}), 0);
}

}  // namespace
}  // namespace asio_test
