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
    ASSERT_TRUE(recorder_.WaitForBlocks(switched + 30, 10000));
    WasapiCaptureDevice::StopCapture();
    std::vector<ReceivedBlock> blocks = recorder_.Blocks();
    EXPECT_NEAR(Frequency(Channel(blocks, 0, 2, 9), 32000), 440.0, 10.0);
    // The sound server may take a while to move the stream: that time holds
    // silence, and what the old input still had comes just after it.
    size_t resumed = switched;
    for (size_t b = switched; b < blocks.size(); ++b)
        if (Peak(Channel(blocks, 0, b, b + 1)) == 0) resumed = b + 1;
    ASSERT_LT(resumed + 10, blocks.size());
    EXPECT_NEAR(Frequency(Channel(blocks, 0, std::max(resumed + 3, switched + 8), blocks.size()), 32000), 1000.0, 10.0);
    for (size_t b = 1; b < blocks.size(); ++b) EXPECT_NEAR(blocks[b].time, blocks[b - 1].time + 0.08, 1e-6) << b;
}
