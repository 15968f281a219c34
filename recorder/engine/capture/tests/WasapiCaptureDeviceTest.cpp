#include "recorder/engine/capture/WasapiCaptureDevice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "CommonLibrary/IAmLoggable.h"
#include "CommonLibrary/tests/CollectingLogWriter.h"

#include "platform/audio/tests/pulse_test_daemon.h"
#include "recorder/engine/capture/tests/CaptureRecorder.h"
#include "tools/testsupport/temp_dir.h"

namespace {

// Rising zero crossings per second of what was heard. Exact zeros are left
// out: the device puts silence in for a stream that fell behind the other
// (a loaded machine can hold a sound server's stream back by more than the
// pair buffers), and that silence is not part of the tone.
double Frequency(const std::vector<int16_t>& samples, int32_t rate) {
    std::vector<int16_t> heard;
    for (int16_t s : samples) {
        if (s != 0) heard.push_back(s);
    }
    int crossings = 0;
    for (size_t i = 1; i < heard.size(); ++i) {
        if (heard[i - 1] < 0 && heard[i] > 0) ++crossings;
    }
    return heard.empty() ? 0.0 : crossings * static_cast<double>(rate) / static_cast<double>(heard.size());
}

int Peak(const std::vector<int16_t>& samples) {
    int peak = 0;
    for (int16_t s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
    return peak;
}

// All samples of one channel over a run of blocks.
std::vector<int16_t> Channel(const std::vector<ReceivedBlock>& blocks, size_t channel, size_t from, size_t to) {
    std::vector<int16_t> out;
    for (size_t b = from; b < to && b < blocks.size(); ++b) {
        out.insert(out.end(), blocks[b].samples[channel].begin(), blocks[b].samples[channel].end());
    }
    return out;
}

// A private sound server with a microphone that hears 440 Hz, a line input
// that hears 1000 Hz, and an output on which a 660 Hz tone is played.
class WasapiCaptureDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // The inputs are sources of their own fed by a tone played on an
        // output of their own, so they keep the pace of a real device.
        ASSERT_TRUE(daemon_.Start({"module-null-sink sink_name=far sink_properties=device.description=Far_End_Speakers",
                                   "module-sine sink=far frequency=660",
                                   "module-null-sink sink_name=micfeed", "module-sine sink=micfeed frequency=440",
                                   "module-remap-source source_name=mic master=micfeed.monitor "
                                   "source_properties=\"device.description='Microphone(USB Audio)'\"",
                                   "module-null-sink sink_name=linefeed", "module-sine sink=linefeed frequency=1000",
                                   "module-remap-source source_name=mic2 master=linefeed.monitor "
                                   "source_properties=\"device.description='Line In'\""},
                                  &error))
            << error;
        ASSERT_TRUE(daemon_.Pactl({"set-default-source", "mic"}));
    }
    void TearDown() override { WasapiCaptureDevice::CloseCurrentDevice(); }

    bool Open(const std::string& input, const std::string& loopback, std::string* status) {
        rate_ = 32000;
        return WasapiCaptureDevice::OpenDeviceByName(input, loopback, &rate_, &bytesPerSample_, &bufferBytes_,
                                                     &extra1_, &extra2_, status);
    }
    void StartCapturing() {
        ASSERT_TRUE(WasapiCaptureDevice::AllocateChannelBuffers(bufferBytes_, bufferBytes_ / 2.0 / rate_));
        WasapiCaptureDevice::SetDataCallback(CaptureRecorder::Callback, &recorder_);
        WasapiCaptureDevice::WaitForDeviceLock();
        ASSERT_TRUE(WasapiCaptureDevice::StartCapture());
    }

    testsupport::PulseTestDaemon daemon_;
    CaptureRecorder recorder_;
    int32_t rate_ = 0, bytesPerSample_ = -1, bufferBytes_ = -1, extra1_ = -1, extra2_ = -1;
};

}  // namespace

TEST_F(WasapiCaptureDeviceTest, RecordsTheInputAndWhatTheOutputPlaysIntoTwoChannels) {
    std::string status;
    // The configured name has blanks the device's description lacks.
    ASSERT_TRUE(Open("Microphone (USB Audio)", "Far_End_Speakers", &status)) << status;
    EXPECT_EQ(status, "OpenDeviceByName()~_createInstance() successful");
    EXPECT_EQ(rate_, 32000);
    EXPECT_EQ(bytesPerSample_, 2);
    EXPECT_EQ(bufferBytes_, 5120);  // 80 ms
    EXPECT_EQ(extra1_, 2);
    EXPECT_EQ(extra2_, 0);
    EXPECT_TRUE(WasapiCaptureDevice::IsDriverOpen());
    EXPECT_EQ(WasapiCaptureDevice::GetInputChannelCount(), 2);
    StartCapturing();
    ASSERT_TRUE(recorder_.WaitForBlocks(30, 10000));
    EXPECT_GT(WasapiCaptureDevice::GetRenderedBytes(), 0u);
    WasapiCaptureDevice::StopCapture();

    std::vector<ReceivedBlock> blocks = recorder_.Blocks();
    for (const ReceivedBlock& block : blocks) {
        ASSERT_EQ(block.channels, 2);
        ASSERT_EQ(block.filled, 5120);
        EXPECT_DOUBLE_EQ(block.duration, 0.08);
    }
    for (size_t b = 1; b < blocks.size(); ++b) EXPECT_GE(blocks[b].time, blocks[b - 1].time);
    // Skip the start, when the streams find their pace.
    std::vector<int16_t> input = Channel(blocks, 0, 5, blocks.size());
    std::vector<int16_t> output = Channel(blocks, 1, 5, blocks.size());
    EXPECT_NEAR(Frequency(input, 32000), 440.0, 10.0);
    EXPECT_NEAR(Frequency(output, 32000), 660.0, 10.0);
    EXPECT_GT(Peak(input), 1000);
    EXPECT_GT(Peak(output), 1000);
}

TEST_F(WasapiCaptureDeviceTest, WithoutLoopbackTheInputAloneIsRecorded) {
    std::string status;
    ASSERT_TRUE(Open("Microphone (USB Audio)", "Far_End_Speakers", &status)) << status;
    // A second open keeps the one instance and initialises it again.
    ASSERT_TRUE(Open("Line In", "", &status)) << status;
    EXPECT_EQ(status, "OpenDeviceByName()~ERROR: WasapiCaptureDevice instance cannot be created because it already exists!");
    EXPECT_EQ(WasapiCaptureDevice::GetInputChannelCount(), 1);
    StartCapturing();
    ASSERT_TRUE(recorder_.WaitForBlocks(15, 10000));
    // Not while capturing.
    EXPECT_FALSE(Open("Microphone (USB Audio)", "", &status));
    WasapiCaptureDevice::StopCapture();
    std::vector<ReceivedBlock> blocks = recorder_.Blocks();
    ASSERT_EQ(blocks[0].channels, 1);
    EXPECT_NEAR(Frequency(Channel(blocks, 0, 2, blocks.size()), 32000), 1000.0, 10.0);
}

TEST_F(WasapiCaptureDeviceTest, TheInputGoesOnWhenTheOutputFallsSilent) {
    std::string status;
    ASSERT_TRUE(Open("Microphone (USB Audio)", "Far_End_Speakers", &status)) << status;
    StartCapturing();
    ASSERT_TRUE(recorder_.WaitForBlocks(10, 10000));
    // The output stops delivering (suspended); the input's blocks keep coming.
    ASSERT_TRUE(daemon_.Pactl({"suspend-sink", "far", "1"}));
    const size_t suspended = recorder_.Count();
    ASSERT_TRUE(recorder_.WaitForBlocks(suspended + 25, 10000));
    WasapiCaptureDevice::StopCapture();
    EXPECT_GT(WasapiCaptureDevice::GetPaddedBytes(), 0u);
    std::vector<ReceivedBlock> blocks = recorder_.Blocks();
    const size_t late = suspended + 15;
    EXPECT_NEAR(Frequency(Channel(blocks, 0, late, blocks.size()), 32000), 440.0, 10.0);
    EXPECT_EQ(Peak(Channel(blocks, 1, late, blocks.size())), 0);
    for (size_t b = 1; b < blocks.size(); ++b) EXPECT_GE(blocks[b].time, blocks[b - 1].time);
}

TEST_F(WasapiCaptureDeviceTest, NamesThatMatchNoDeviceOrTheWrongKindFailTheOpen) {
    struct {
        const char* input;
        const char* loopback;
    } cases[] = {
        {"No Such Microphone", ""},
        {"Microphone (USB Audio)", "No Such Speakers"},
        {"Far_End_Speakers", ""},              // an output cannot be recorded as an input
        {"Microphone (USB Audio)", "Line In"},  // an input has no loopback
    };
    for (const auto& c : cases) {
        std::string status;
        rate_ = 32000;
        bufferBytes_ = -1;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(WasapiCaptureDevice::OpenDeviceByName(c.input, c.loopback, &rate_, &bytesPerSample_,
                                                           &bufferBytes_, &extra1_, &extra2_, &status))
            << c.input << " / " << c.loopback;
        const std::string printed = testing::internal::GetCapturedStdout();
        if (std::string(c.input).find("No Such") == 0 || std::string(c.loopback).find("No Such") == 0) {
            // The user is told which devices there are.
            EXPECT_NE(printed.find("\"Line In\" (input)"), std::string::npos) << printed;
            EXPECT_NE(printed.find("\"Far_End_Speakers\" (output)"), std::string::npos) << printed;
        }
        EXPECT_NE(status.find("~ERROR: _initialize() Failed!"), std::string::npos) << status;
        EXPECT_FALSE(WasapiCaptureDevice::IsDriverOpen());
        EXPECT_EQ(WasapiCaptureDevice::GetInputChannelCount(), 0);
        EXPECT_EQ(bufferBytes_, -1);
        EXPECT_FALSE(WasapiCaptureDevice::StartCapture());
    }
}

// The process log's writer, keeping the lines it is given.
TEST_F(WasapiCaptureDeviceTest, AFailedOpensDeviceListReachesTheProcessLog) {
    testsupport::TempDir logs;
    CollectingLogWriter writer;
    IAmLoggable owner("CoreRecorderSystem");
    ASSERT_TRUE(owner.StartLogging(kRecorderLogQueueDepth));
    ASSERT_TRUE(owner.EnableLoggingToDisk(&writer, logs.path(), kRecorderLogEntriesPerFile));
    std::string status;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Open("No Such Microphone", "", &status));
    testing::internal::GetCapturedStdout();
    // The open's lines were kept; sharing the owner's queue passes them on.
    ASSERT_TRUE(WasapiCaptureDevice::ShareLogQueueOf(&owner));
    EXPECT_TRUE(writer.WaitForLineWith({"no audio device is named \"No Such Microphone\"", "\"Line In\" (input)"}));
    WasapiCaptureDevice::CloseCurrentDevice();
    owner.StopProcessingThread();
}

TEST_F(WasapiCaptureDeviceTest, TheDefaultInputIsFollowedWhenTheUserPicksAnother) {
    std::string status;
    ASSERT_TRUE(Open("", "", &status)) << status;
    StartCapturing();
    ASSERT_TRUE(recorder_.WaitForBlocks(10, 10000));
    ASSERT_TRUE(daemon_.Pactl({"set-default-source", "mic2"}));
    const size_t switched = recorder_.Count();
    ASSERT_TRUE(recorder_.WaitForBlocks(switched + 20, 10000));
    WasapiCaptureDevice::StopCapture();
    std::vector<ReceivedBlock> blocks = recorder_.Blocks();
    EXPECT_NEAR(Frequency(Channel(blocks, 0, 2, 9), 32000), 440.0, 10.0);
    EXPECT_NEAR(Frequency(Channel(blocks, 0, switched + 8, blocks.size()), 32000), 1000.0, 10.0);
}

// The pairing, driven packet by packet on a device whose streams are open
// but not started.
class WasapiPairingTest : public WasapiCaptureDeviceTest {
protected:
    void SetUp() override {
        WasapiCaptureDeviceTest::SetUp();
        ASSERT_TRUE(device_._initialize("Microphone (USB Audio)", "Far_End_Speakers", 32000));
        ASSERT_TRUE(device_.AllocateBuffers(2560, 0.04));
        device_.InstallDataCallback(CaptureRecorder::Callback, &recorder_);
    }
    void TearDown() override { device_.Stop(); }

    // count bytes of samples numbered from first, marked with the stream.
    static std::vector<uint8_t> Packet(int16_t stream, int32_t first, int32_t count) {
        std::vector<uint8_t> bytes(static_cast<size_t>(count));
        for (int32_t i = 0; i < count / 2; ++i) {
            int16_t value = static_cast<int16_t>(stream * 10000 + (first + i) % 5000);
            std::memcpy(&bytes[static_cast<size_t>(i) * 2], &value, 2);
        }
        return bytes;
    }
    int32_t Feed(bool loopback, int16_t stream, int32_t first, int32_t count) {
        std::vector<uint8_t> bytes = Packet(stream, first, count);
        int32_t taken = -1;
        EXPECT_TRUE(loopback ? WasapiCaptureDevice::OnLoopbackData(bytes.data(), &device_, count, &taken)
                             : WasapiCaptureDevice::OnCaptureData(bytes.data(), &device_, count, &taken));
        return taken;
    }

    WasapiCaptureDevice device_;
};

TEST_F(WasapiPairingTest, BlocksLeaveWhenBothStreamsHoldOne) {
    // 320-byte packets, the two streams taking turns.
    for (int32_t k = 0; k < 24; ++k) {
        EXPECT_EQ(Feed(false, 1, k * 160, 320), 320);
        EXPECT_EQ(recorder_.Count(), static_cast<size_t>(k / 8));
        EXPECT_EQ(Feed(true, 2, k * 160, 320), 320);
        EXPECT_EQ(recorder_.Count(), static_cast<size_t>((k + 1) / 8));
    }
    std::vector<ReceivedBlock> blocks = recorder_.Blocks();
    ASSERT_EQ(blocks.size(), 3u);
    for (size_t b = 0; b < 3; ++b) {
        EXPECT_EQ(blocks[b].filled, 2560);
        for (int32_t i = 0; i < 1280; i += 97) {
            EXPECT_EQ(blocks[b].samples[0][static_cast<size_t>(i)], 10000 + (static_cast<int32_t>(b) * 1280 + i) % 5000);
            EXPECT_EQ(blocks[b].samples[1][static_cast<size_t>(i)], 20000 + (static_cast<int32_t>(b) * 1280 + i) % 5000);
        }
    }
    EXPECT_EQ(device_.GetDeliveredBlockCount(), 3u);
}

TEST_F(WasapiPairingTest, AStreamThatFallsBehindIsPaddedWithSilence) {
    // The output delivers half a block, then stops; the input goes on.
    const int32_t blocks = WasapiCaptureDevice::kPairBlocks;
    EXPECT_EQ(Feed(true, 2, 0, 1280), 1280);
    for (int32_t k = 0; k < blocks; ++k) EXPECT_EQ(Feed(false, 1, k * 1280, 2560), 2560);
    EXPECT_EQ(recorder_.Count(), 0u);  // the input's blocks wait for their partner
    // The next input block finds no room: the output's gap is filled.
    EXPECT_EQ(Feed(false, 1, blocks * 1280, 2560), 2560);
    ASSERT_EQ(recorder_.Count(), 1u);
    std::vector<ReceivedBlock> got = recorder_.Blocks();
    EXPECT_EQ(got[0].samples[0][0], 10000);
    EXPECT_EQ(got[0].samples[1][639], 20000 + 639);
    EXPECT_EQ(got[0].samples[1][640], 0);
    EXPECT_EQ(got[0].samples[1][1279], 0);
    // The output comes back: blocks pair again, the input's next in line.
    EXPECT_EQ(Feed(true, 2, 640, 2560), 2560);
    ASSERT_EQ(recorder_.Count(), 2u);
    got = recorder_.Blocks();
    EXPECT_EQ(got[1].samples[0][0], 10000 + 1280);
    EXPECT_EQ(got[1].samples[1][0], 20000 + 640);
}
