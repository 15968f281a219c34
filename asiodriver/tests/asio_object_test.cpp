/*
 * Calls the driver object directly through its ASIO interface and checks the answers that need no
 * captured sound, from sample rates and buffer requests to latencies, clock sources and the block
 * size. The fixture registers the library, names one device with two channels and creates the
 * object through a TestHost; a test calls init itself where it needs the channels. Capture never
 * runs here: both calls of start are expected to fail for want of buffers.
 */
#include <cmath>

#include "asiodriver/tests/capture_fixture.h"

namespace tessaly::test {
namespace {

class AsioObjectTest : public CaptureFixture {
protected:
    void SetUp() override {
        // Has to come first, because it opens key_, through which SetDevices stores the device
        // name.
        CaptureFixture::SetUp();
        SetDevices({"Tessaly Test A"});
        ASSERT_TRUE(host_.Create());
        asio_ = host_.driver();
    }
    TestHost host_;
    // Fetched once in SetUp, so it belongs to that object only. A test that releases and creates
    // again has to ask host_.driver() anew, as the block size test does.
    IASIO* asio_ = nullptr;
};

TEST_F(AsioObjectTest, SampleRatesAreTheSixWaveRates) {
    for (double rate : {44100.0, 48000.0, 16000.0, 8000.0, 22050.0, 11025.0}) {
        EXPECT_EQ(asio_->canSampleRate(rate), ASE_OK) << rate;
    }
    // 16000.5 would pass if the rate were cut to an integer before the comparison, and NaN
    // compares unequal to every number.
    for (double rate : {96000.0, 0.0, -16000.0, 16000.5, std::nan("")}) {
        EXPECT_EQ(asio_->canSampleRate(rate), ASE_NoClock) << rate;
        EXPECT_EQ(asio_->setSampleRate(rate), ASE_NoClock) << rate;
    }
    double rate = 0;
    ASSERT_EQ(asio_->getSampleRate(&rate), ASE_OK);
    EXPECT_EQ(rate, 16000.0);
    // The current rate changes nothing and tells nobody.
    EXPECT_EQ(asio_->setSampleRate(16000.0), ASE_OK);
    // ASIO hands over the callbacks with the buffers, so only after CreateBuffers can the driver
    // tell the host of a new rate. Setting 16000 again keeps the count at 0, and 48000 raises it
    // to 1.
    ASSERT_EQ(asio_->init(nullptr), ASIOTrue);
    ASSERT_EQ(host_.CreateBuffers({0}, kBlock), ASE_OK);
    EXPECT_EQ(asio_->setSampleRate(16000.0), ASE_OK);
    EXPECT_EQ(host_.sampleRateChanges(), 0);
    EXPECT_EQ(asio_->setSampleRate(48000.0), ASE_OK);
    EXPECT_EQ(host_.sampleRateChanges(), 1);
    ASSERT_EQ(asio_->getSampleRate(&rate), ASE_OK);
    EXPECT_EQ(rate, 48000.0);
}

TEST_F(AsioObjectTest, BuffersAreRefusedForChannelsOrSizesTheDriverDoesNotHave) {
    EXPECT_EQ(asio_->start(), ASE_NotPresent);  // no buffers yet
    ASSERT_EQ(asio_->init(nullptr), ASIOTrue);
    EXPECT_EQ(asio_->init(nullptr), ASIOTrue);  // once only
    // The device has channels 0 and 1, so 2 is the first number past the end; the valid 0 beside
    // it does not save the request.
    EXPECT_EQ(host_.CreateBuffers({0, 2}, kBlock), ASE_InvalidParameter);
    EXPECT_EQ(host_.CreateBuffers({-1}, kBlock), ASE_InvalidParameter);
    EXPECT_EQ(host_.CreateBuffers({0, 1, 0}, kBlock), ASE_InvalidParameter);  // more buffers than channels
    EXPECT_EQ(host_.CreateBuffers({0}, kBlock * 2), ASE_InvalidParameter);  // a half must hold one block
    // The first field is isInput, so this asks for an output, and the driver has inputs only.
    ASIOBufferInfo output{ASIOFalse, 0, {nullptr, nullptr}};
    ASIOCallbacks callbacks{};
    EXPECT_EQ(asio_->createBuffers(&output, 1, kBlock, &callbacks), ASE_InvalidParameter);
    EXPECT_EQ(asio_->start(), ASE_NotPresent);  // a refused request disposes everything

    ASSERT_EQ(host_.CreateBuffers({1}, kBlock), ASE_OK);
    ASIOChannelInfo info{};
    // channel and isInput are the question and must be set before the call; the other fields are
    // the answer.
    info.channel = 1;
    info.isInput = ASIOTrue;
    ASSERT_EQ(asio_->getChannelInfo(&info), ASE_OK);
    EXPECT_EQ(info.type, ASIOSTInt16LSB);
    EXPECT_EQ(info.isActive, ASIOTrue);
    EXPECT_EQ(info.channelGroup, 0);
    EXPECT_STREQ(info.name, "Sample ");
    info.channel = 0;
    ASSERT_EQ(asio_->getChannelInfo(&info), ASE_OK);
    EXPECT_EQ(info.isActive, ASIOFalse);
    for (ASIOChannelInfo bad : {ASIOChannelInfo{2, ASIOTrue, 0, 0, 0, {}}, ASIOChannelInfo{-1, ASIOTrue, 0, 0, 0, {}},
                                ASIOChannelInfo{0, ASIOFalse, 0, 0, 0, {}}}) {
        EXPECT_EQ(asio_->getChannelInfo(&bad), ASE_InvalidParameter);
    }
    EXPECT_EQ(asio_->disposeBuffers(), ASE_OK);
    // Channel 1 was active above, so the flag has to follow the buffers and not the last request.
    info.channel = 1;
    ASSERT_EQ(asio_->getChannelInfo(&info), ASE_OK);
    EXPECT_EQ(info.isActive, ASIOFalse);
}

TEST_F(AsioObjectTest, FixedAnswers) {
    ASSERT_EQ(asio_->init(nullptr), ASIOTrue);
    int32_t input = 0, output = 0;
    ASSERT_EQ(asio_->getLatencies(&input, &output), ASE_OK);
    EXPECT_EQ(input, kBlock);
    EXPECT_EQ(output, 2 * kBlock);
    ASIOClockSource clocks[2] = {};
    // Goes in as the room in clocks and comes back as the number of entries filled, here 2 in and
    // 1 out.
    int32_t count = 2;
    ASSERT_EQ(asio_->getClockSources(clocks, &count), ASE_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(clocks[0].index, 0);
    EXPECT_EQ(clocks[0].associatedChannel, -1);
    EXPECT_EQ(clocks[0].associatedGroup, -1);
    EXPECT_EQ(clocks[0].isCurrentSource, ASIOTrue);
    EXPECT_STREQ(clocks[0].name, "Internal");
    EXPECT_EQ(asio_->setClockSource(0), ASE_OK);
    EXPECT_EQ(asio_->setClockSource(1), ASE_NotPresent);
    EXPECT_EQ(asio_->controlPanel(), ASE_NotPresent);
    EXPECT_EQ(asio_->outputReady(), ASE_NotPresent);
    struct Case {
        int32_t selector;
        ASIOError answer;
    };
    // ASIO answers a supported selector with ASE_SUCCESS, which is a different value from ASE_OK.
    for (Case c : {Case{kAsioEnableTimeCodeRead, ASE_SUCCESS}, Case{kAsioDisableTimeCodeRead, ASE_SUCCESS},
                   Case{kAsioSetInputMonitor, ASE_SUCCESS}, Case{kAsioCanInputMonitor, ASE_SUCCESS},
                   Case{kAsioCanTimeInfo, ASE_SUCCESS}, Case{kAsioCanTimeCode, ASE_SUCCESS},
                   Case{kAsioTransport, ASE_NotPresent}, Case{0, ASE_NotPresent}, Case{12, ASE_NotPresent}}) {
        EXPECT_EQ(asio_->future(c.selector, nullptr), c.answer) << c.selector;
    }
    // Starts at 1 so that the zeros below prove the call wrote both halves.
    ASIOSamples position{1, 1};
    ASIOTimeStamp stamp{1, 1};
    ASSERT_EQ(asio_->getSamplePosition(&position, &stamp), ASE_OK);
    EXPECT_EQ(position.hi, 0u);
    EXPECT_EQ(position.lo, 0u);
}

TEST_F(AsioObjectTest, ABlockSizeOfZeroMeans512) {
    // The object from SetUp was created while 576 was registered, so a new one is needed to meet
    // the changed setting.
    host_.Release();
    ASSERT_EQ(key_.SetDword("Sample Block Size", 0), plat::registry::Result::Ok);
    ASSERT_TRUE(host_.Create());
    int32_t minSize = 0, maxSize = 0, preferred = 0, granularity = -1;
    ASSERT_EQ(host_.driver()->getBufferSize(&minSize, &maxSize, &preferred, &granularity), ASE_OK);
    EXPECT_EQ(minSize, 512);
    EXPECT_EQ(maxSize, 512);
    EXPECT_EQ(preferred, 512);
    EXPECT_EQ(granularity, 0);
}

}  // namespace
}  // namespace tessaly::test
