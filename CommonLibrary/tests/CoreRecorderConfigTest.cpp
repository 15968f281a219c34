#include "CommonLibrary/CCoreRecorderConfig.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "CommonLibrary/serialization/RawAsciiPacker.h"
#include "platform/fmt/c_format.h"

namespace {

std::unique_ptr<RawAsciiPacker> Reopen(RawAsciiPacker& written) {
    std::unique_ptr<RawMessage> bytes(written.SaveToBuffer());
    auto p = std::make_unique<RawAsciiPacker>("r");
    p->LoadFromBuffer(bytes.get());
    return p;
}

CRecorderConfig* Recorder(const std::string& location, int32_t port) {
    auto* r = new CRecorderConfig();
    r->Location = location;
    r->ConnectionPort = port;
    return r;
}

TEST(CoreRecorderConfig, AddKeepsNamesAndPortsUnique) {
    CCoreRecorderConfig config;
    config.MachineName = "DESK12";
    ASSERT_TRUE(config.AddVirtualRecorderConfiguration(Recorder("Room A", 19800)));
    EXPECT_EQ(config.GetVirtualRecorderConfiguration(0)->Location, "Room A");
    EXPECT_EQ(config.GetVirtualRecorderConfiguration(0)->ConnectionPort, 19800);

    struct Case {
        const char* location;
        int32_t port;
        const char* expectedLocation;
        int32_t expectedPort;
    };
    const Case cases[] = {
        {"Room A", 5000, "DESK12_000", 5000},
        {"Room A", 19800, "DESK12_001", 19801},
        {"Room B", 19801, "Room B", 19802},
        {"../x", 6000, "DESK12_002", 6000},  // unsafe names are renamed too
    };
    for (const Case& c : cases) {
        CRecorderConfig* r = Recorder(c.location, c.port);
        ASSERT_TRUE(config.AddVirtualRecorderConfiguration(r)) << c.location;
        EXPECT_EQ(r->Location, c.expectedLocation);
        EXPECT_EQ(r->ConnectionPort, c.expectedPort);
    }
    EXPECT_EQ(config.GetVirtualRecorderConfigurationCount(), 5);
    EXPECT_EQ(config.GetVirtualRecorderConfiguration("Room B")->ConnectionPort, 19802);
    EXPECT_EQ(config.GetVirtualRecorderConfiguration("room b"), nullptr);
    EXPECT_EQ(config.GetVirtualRecorderConfiguration(5), nullptr);
}

TEST(CoreRecorderConfig, AddFailsWithoutAFreePortAndLeavesTheRecordAlone) {
    CCoreRecorderConfig config;
    config.MachineName = "DESK12";
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(config.AddVirtualRecorderConfiguration(
            Recorder(plat::Format("R%d", i), 19800 + i)));
    }
    std::unique_ptr<CRecorderConfig> extra(Recorder("R0", 19800));
    EXPECT_FALSE(config.AddVirtualRecorderConfiguration(extra.get()));
    EXPECT_EQ(extra->Location, "R0");
    EXPECT_EQ(extra->ConnectionPort, 19800);
    EXPECT_EQ(config.GetVirtualRecorderConfigurationCount(), 100);
}

TEST(CoreRecorderConfig, RoundTripAppendsRecordersAndChecksValues) {
    CCoreRecorderConfig config;
    config.InputDeviceType = "ASIO";
    config.InputDevice = "Tessaly ASIO";
    config.SamplingRate = 48000;
    config.DeviceChannelCount = 8;
    config.WaveDevice = "Mic 1|Mic 2";
    config.encoderBitRate = 64;
    config.AddVirtualRecorderConfiguration(Recorder("Room A", 19800));
    RawAsciiPacker w("w");
    config.Serialize(&w);
    auto r = Reopen(w);
    CCoreRecorderConfig back;
    ASSERT_TRUE(back.Deserialize(r.get()));
    EXPECT_FALSE(r->HasMoreData());
    EXPECT_EQ(back.InputDeviceType, "ASIO");
    EXPECT_EQ(back.InputDevice, "Tessaly ASIO");
    EXPECT_EQ(back.SamplingRate, 48000);
    EXPECT_EQ(back.WaveDevice, "Mic 1|Mic 2");
    EXPECT_EQ(back.encoderBitRate, 64);
    EXPECT_EQ(back.outputSamplingRate, 16000);
    ASSERT_EQ(back.GetVirtualRecorderConfigurationCount(), 1);
    EXPECT_EQ(back.GetVirtualRecorderConfiguration(0)->Location, "Room A");

    // Invalid numbers fall back to their defaults.
    CCoreRecorderConfig bad;
    bad.ConnectionPort = 0;
    bad.SamplingRate = -44100;
    bad.DeviceChannelCount = -2;
    bad.outputSamplingRate = 0;
    bad.encoderBitRate = 0;
    RawAsciiPacker bw("w");
    bad.Serialize(&bw);
    auto br = Reopen(bw);
    CCoreRecorderConfig fixed;
    testing::internal::CaptureStderr();
    fixed.Deserialize(br.get());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(fixed.ConnectionPort, 19888);
    EXPECT_EQ(fixed.SamplingRate, 0);
    EXPECT_EQ(fixed.DeviceChannelCount, 0);
    EXPECT_EQ(fixed.outputSamplingRate, 16000);
    EXPECT_EQ(fixed.encoderBitRate, 32);
    EXPECT_NE(log.find("\"outputSamplingRate\" value 0"), std::string::npos) << log;
}

TEST(CoreRecorderConfig, Deserialize2WritesTwentyStepLinesWhateverTheInput) {
    for (bool empty : {true, false}) {
        RawAsciiPacker w("w");
        if (!empty) {
            CCoreRecorderConfig c;
            c.AddVirtualRecorderConfiguration(Recorder("Room A", 19800));
            c.Serialize(&w);
        }
        auto r = Reopen(w);
        CCoreRecorderConfig back;
        testing::internal::CaptureStderr();
        EXPECT_TRUE(back.Deserialize2(r.get(), nullptr));
        std::istringstream lines(testing::internal::GetCapturedStderr());
        std::string line;
        int step = 0;
        while (std::getline(lines, line)) {
            ++step;
            EXPECT_EQ(line, plat::Format(" * CCoreRecorderConfig::Deserialize2, Step %d", step));
        }
        EXPECT_EQ(step, 20);
        EXPECT_EQ(back.GetVirtualRecorderConfigurationCount(), empty ? 0 : 1);
    }
}

}  // namespace
