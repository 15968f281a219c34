/*
 * Runs the driver from registration to delivered samples on file-backed devices and compares what
 * the host received with the signals the files were written from. Capture makes one whole run in
 * the order the driver needs: create, init, create buffers, start, wait, stop, dispose, release.
 * The host keeps its recorded switches and samples after the release, so tests read them
 * afterwards. Tests that change something in mid-run, or expect a step to fail, make these calls
 * themselves.
 */
#include <functional>
#include <unistd.h>

#include "asiodriver/tests/capture_fixture.h"
#include "platform/sync/thread.h"

namespace tessaly::test {
namespace {

using Samples = std::vector<int16_t>;

// Computes the signal from frame 0 on, so a comparison with a ramp also fails when a block is
// skipped, repeated or shifted.
Samples Expected(const std::function<int16_t(int)>& signal, int frames) {
    Samples out;
    for (int i = 0; i < frames; ++i) out.push_back(signal(i));
    return out;
}

// Which devices are used is left to each test, which has to store their names before the driver is
// created.
class CaptureTest : public CaptureFixture {
protected:
    // Runs the host for `count` buffer switches on the given channels.
    void Capture(const std::vector<int32_t>& channels, int count) {
        ASSERT_TRUE(host_.Create());
        ASSERT_EQ(host_.driver()->init(nullptr), ASIOTrue);
        ASSERT_EQ(host_.CreateBuffers(channels, kBlock), ASE_OK);
        // Set before start, because switches can arrive as soon as start has been called.
        host_.Expect(count);
        ASSERT_EQ(host_.driver()->start(), ASE_OK);
        // EXPECT and not ASSERT, so that a run that never completes is still stopped, disposed and
        // released.
        EXPECT_TRUE(host_.WaitDone(20000));
        EXPECT_EQ(host_.driver()->stop(), ASE_OK);
        EXPECT_EQ(host_.driver()->disposeBuffers(), ASE_OK);
        host_.Release();
    }
    TestHost host_;
};

TEST_F(CaptureTest, OneDeviceDeliversItsChannelsInAlternatingHalvesWithGrowingPositions) {
    SetDevices({"Tessaly Test A"});
    ASSERT_TRUE(host_.Create());
    ASSERT_EQ(host_.driver()->init(nullptr), ASIOTrue);
    // Filled beforehand so that the empty string proves the driver wrote to it.
    char message[124] = "unchanged";
    host_.driver()->getErrorMessage(message);
    EXPECT_STREQ(message, "");  // set only when opening fails
    int32_t inputs = 0, outputs = -1;
    ASSERT_EQ(host_.driver()->getChannels(&inputs, &outputs), ASE_OK);
    EXPECT_EQ(inputs, 2);
    EXPECT_EQ(outputs, 0);
    int32_t minSize = 0, maxSize = 0, preferred = 0, granularity = -1;
    ASSERT_EQ(host_.driver()->getBufferSize(&minSize, &maxSize, &preferred, &granularity), ASE_OK);
    EXPECT_EQ(preferred, kBlock);
    host_.Release();

    // 40 blocks of 576 are 23040 frames. That is less than the 34560 in the file and less than the
    // 30000 after which RampA repeats, so each expected value on the left channel occurs once.
    constexpr int kSwitches = 40;
    Capture({0, 1}, kSwitches);
    auto switches = host_.switches();
    ASSERT_EQ(switches.size(), size_t(kSwitches));
    for (int k = 0; k < kSwitches; ++k) {
        EXPECT_EQ(switches[k].index, k % 2) << k;
        // The position counts the block just delivered: the first switch reports 576 and not 0,
        // the last one 23040.
        EXPECT_EQ(switches[k].samplePosition, uint64_t(kBlock) * (k + 1)) << k;
        EXPECT_TRUE(switches[k].timeInfo);
        EXPECT_EQ(switches[k].directProcess, ASIOTrue);
    }
    EXPECT_EQ(host_.samples(0), Expected(RampA, kSwitches * kBlock));
    EXPECT_EQ(host_.samples(1), Expected(Silence, kSwitches * kBlock));
}

TEST_F(CaptureTest, AChannelAskedForAloneGetsThatChannelsData) {
    SetDevices({"Tessaly Test B"});
    Capture({1}, 20);
    // The host files samples by place in the request, not by channel number: place 0 holds channel
    // 1, the right side of the device.
    EXPECT_EQ(host_.samples(0), Expected(RightB, 20 * kBlock));
}

TEST_F(CaptureTest, TwoDevicesGiveFourChannelsEachIntoTheBufferOfItsNumber) {
    SetDevices({"Tessaly Test A", "Tessaly Test B"});
    // Channels are numbered through the devices in the order of their names, A with 0 and 1, B
    // with 2 and 3. The shuffled request would expose a driver that fills buffers in channel
    // order.
    Capture({3, 0, 2}, 20);
    EXPECT_EQ(host_.samples(0), Expected(RightB, 20 * kBlock));
    EXPECT_EQ(host_.samples(1), Expected(RampA, 20 * kBlock));
    EXPECT_EQ(host_.samples(2), Expected(RampB, 20 * kBlock));
}

TEST_F(CaptureTest, ANamePrefixInAnyCaseSelectsEveryMatchingDevice) {
    // The value without a number holds a prefix, while the numbered names stay empty. Both devices
    // match it, which makes 2 * 2 = 4 channels.
    ASSERT_EQ(key_.SetString("Wave Device", "tessaly TEST"), plat::registry::Result::Ok);
    ASSERT_TRUE(host_.Create());
    ASSERT_EQ(host_.driver()->init(nullptr), ASIOTrue);
    int32_t inputs = 0, outputs = 0;
    host_.driver()->getChannels(&inputs, &outputs);
    EXPECT_EQ(inputs, 4);
    host_.Release();
    // Channel 1 is the right side of A and channel 2 the left side of B, so the request crosses
    // from one device to the next.
    Capture({1, 2}, 10);
    EXPECT_EQ(host_.samples(0), Expected(Silence, 10 * kBlock));
    EXPECT_EQ(host_.samples(1), Expected(RampB, 10 * kBlock));
}

TEST_F(CaptureTest, AHostWithoutTimeInfoGetsPlainBufferSwitches) {
    SetDevices({"Tessaly Test A"});
    host_.supportsTimeInfo = 0;
    Capture({0}, 6);
    auto switches = host_.switches();
    ASSERT_EQ(switches.size(), 6u);
    for (size_t k = 0; k < switches.size(); ++k) {
        EXPECT_FALSE(switches[k].timeInfo);
        EXPECT_EQ(switches[k].directProcess, ASIOFalse);
        EXPECT_EQ(switches[k].index, int(k % 2));
        // A plain ASIO buffer switch passes only the index and directProcess, yet the position has
        // to grow just as it does with time info.
        EXPECT_EQ(switches[k].samplePosition, uint64_t(kBlock) * (k + 1));
    }
    EXPECT_EQ(host_.samples(0), Expected(RampA, 6 * kBlock));
}

TEST_F(CaptureTest, TimeCodeRunsTenMinutesAheadOfThePosition) {
    SetDevices({"Tessaly Test A"});
    ASSERT_TRUE(host_.Create());
    ASSERT_EQ(host_.driver()->init(nullptr), ASIOTrue);
    EXPECT_EQ(host_.driver()->future(kAsioEnableTimeCodeRead, nullptr), ASE_SUCCESS);
    ASSERT_EQ(host_.CreateBuffers({0}, kBlock), ASE_OK);
    host_.Expect(4);
    ASSERT_EQ(host_.driver()->start(), ASE_OK);
    ASSERT_TRUE(host_.WaitDone(20000));
    host_.driver()->stop();
    for (const auto& entry : host_.switches()) {
        // Ten minutes are 600 s * 16000 samples = 9600000 at the driver's initial rate, so the
        // first switch, at position 576, carries time code 9600576.
        EXPECT_EQ(entry.timeCodeSamples, entry.samplePosition + 9600000u);
        // The three flags together make 7, so all of them must be set; other bits are masked out.
        EXPECT_EQ(entry.flags & (kSystemTimeValid | kSamplePositionValid | kSampleRateValid), 7u);
    }
}

TEST_F(CaptureTest, ARestartBeginsAgainAtTheFirstBlock) {
    SetDevices({"Tessaly Test A"});
    ASSERT_TRUE(host_.Create());
    ASSERT_EQ(host_.driver()->init(nullptr), ASIOTrue);
    ASSERT_EQ(host_.CreateBuffers({0}, kBlock), ASE_OK);
    // The buffers are created once and serve all three runs. A run of three blocks ends on half 0,
    // so a driver that went on alternating would begin the next run with half 1.
    for (int run = 0; run < 3; ++run) {
        host_.Reset();
        host_.Expect(3);
        ASSERT_EQ(host_.driver()->start(), ASE_OK);
        ASSERT_TRUE(host_.WaitDone(20000));
        ASSERT_EQ(host_.driver()->stop(), ASE_OK);
        auto switches = host_.switches();
        ASSERT_EQ(switches.size(), 3u);
        EXPECT_EQ(switches[0].samplePosition, uint64_t(kBlock)) << run;
        EXPECT_EQ(switches[0].index, 0) << run;
        EXPECT_EQ(host_.samples(0), Expected(RampA, 3 * kBlock)) << run;
    }
}

TEST_F(CaptureTest, AChangedDiagnosticLevelTakesEffectWhileRunning) {
    SetDevices({"Tessaly Test A"});
    StderrCapture trace(dir_.file("trace.txt"));
    ASSERT_TRUE(host_.Create());
    ASSERT_EQ(host_.driver()->init(nullptr), ASIOTrue);
    ASSERT_EQ(host_.CreateBuffers({0}, kBlock), ASE_OK);
    // Far more switches than can arrive, so the run goes on until stop.
    host_.Expect(1 << 30);
    ASSERT_EQ(host_.driver()->start(), ASE_OK);
    plat::SleepMs(100);
    const std::string statistics = "CWavNotify::OnWIM_Data() Size[0]";
    // Registration sets level 3, and the statistics line belongs to a higher one.
    EXPECT_EQ(trace.Text().find(statistics), std::string::npos);

    // Returns the place of the match, from which the next search starts, so that a line from
    // before a change cannot count as its effect. It gives up after 250 tries 20 ms apart, about 5
    // seconds.
    auto waitFor = [&](const std::string& text, size_t from) {
        for (int i = 0; i < 250; ++i) {
            size_t at = trace.Text().find(text, from);
            if (at != std::string::npos) return at;
            plat::SleepMs(20);
        }
        return std::string::npos;
    };
    ASSERT_EQ(key_.SetDword("Diagnostic Level", 6), plat::registry::Result::Ok);
    size_t changed = waitFor("Tessaly | 00 | AsioSample::RegNotifyProc DiagnosticLevel 6", 0);
    ASSERT_NE(changed, std::string::npos) << trace.Text().substr(0, 2000);
    EXPECT_NE(waitFor(statistics, changed), std::string::npos);

    // 0 leaves the level where it was.
    ASSERT_EQ(key_.SetDword("Diagnostic Level", 0), plat::registry::Result::Ok);
    size_t zero = waitFor("AsioSample::RegNotifyProc DiagnosticLevel 0", changed);
    ASSERT_NE(zero, std::string::npos);
    EXPECT_NE(waitFor(statistics, zero), std::string::npos);

    ASSERT_EQ(key_.SetDword("Diagnostic Level", 1), plat::registry::Result::Ok);
    size_t one = waitFor("AsioSample::RegNotifyProc DiagnosticLevel 1", zero);
    ASSERT_NE(one, std::string::npos);
    // A line being written while the level changed may still end up after
    // the change line; from a moment later on, nothing above level 1 comes.
    plat::SleepMs(50);
    size_t mark = trace.Text().size();
    plat::SleepMs(200);
    host_.driver()->stop();
    host_.Release();
    std::string after = trace.Text().substr(mark);
    EXPECT_EQ(after.find(statistics), std::string::npos);
    // The text was read after stop and release, so the lines of the shutdown are held to level 1
    // as well.
    EXPECT_EQ(after.find("| 03 |"), std::string::npos);
}

TEST_F(CaptureTest, NoDeviceThatCanCaptureFailsTheInit) {
    // The device is declared and can be found by name, but the file behind it does not exist.
    ASSERT_TRUE(UseAlsaConfiguration(dir_.file("broken.conf"),
                                     {{"tessaly_broken", "Tessaly Broken", dir_.file("missing.raw")}}, false));
    SetDevices({"Tessaly Broken"});
    ASSERT_TRUE(host_.Create());
    EXPECT_EQ(host_.driver()->init(nullptr), ASIOFalse);
    char message[124] = {};
    host_.driver()->getErrorMessage(message);
    EXPECT_STREQ(message, "ASIO Driver open Failure!");
    int32_t inputs = -1, outputs = -1;
    host_.driver()->getChannels(&inputs, &outputs);
    EXPECT_EQ(inputs, 0);
    // With no channels even number 0 is refused, and without buffers start has nothing to run.
    EXPECT_EQ(host_.CreateBuffers({0}, kBlock), ASE_InvalidParameter);
    EXPECT_EQ(host_.driver()->start(), ASE_NotPresent);
}

TEST_F(CaptureTest, ADeviceThatCannotOpenIsLeftOutAndItsChannelsAreSilent) {
    // Filled with ramps, so that zeros in channels 0 and 1 cannot come from the file.
    ASSERT_TRUE(WriteStereoFile(dir_.file("c.raw"), kFrames, RampB, RightB));
    ASSERT_TRUE(UseAlsaConfiguration(dir_.file("three.conf"),
                                     {{"tessaly_a", "Tessaly Test A", dir_.file("a.raw")},
                                      {"tessaly_c", "Tessaly Test C", dir_.file("c.raw")}},
                                     false));
    // C is named first and takes channels 0 and 1, which leaves 2 and 3 to A. If the lost device
    // gave up its numbers, the ramp of A would turn up in channel 0.
    SetDevices({"Tessaly Test C", "Tessaly Test A"});
    ASSERT_TRUE(host_.Create());
    ASSERT_EQ(host_.driver()->init(nullptr), ASIOTrue);
    // Device 0 was there at init and is gone when capture starts.
    ASSERT_EQ(::unlink(dir_.file("c.raw").c_str()), 0);
    ASSERT_EQ(host_.CreateBuffers({0, 1, 2}, kBlock), ASE_OK);
    host_.Expect(8);
    ASSERT_EQ(host_.driver()->start(), ASE_OK);
    ASSERT_TRUE(host_.WaitDone(20000));
    host_.driver()->stop();
    EXPECT_EQ(host_.samples(0), Expected(Silence, 8 * kBlock));
    EXPECT_EQ(host_.samples(1), Expected(Silence, 8 * kBlock));
    EXPECT_EQ(host_.samples(2), Expected(RampA, 8 * kBlock));
}

TEST_F(CaptureTest, AnUnknownDeviceNameFallsBackToTheFirstListedDevice) {
    SetDevices({"No Such Device"});
    Capture({0}, 3);
    // The first listed capture device here is Tessaly Test A.
    EXPECT_EQ(host_.samples(0), Expected(RampA, 3 * kBlock));
}

}  // namespace
}  // namespace tessaly::test
