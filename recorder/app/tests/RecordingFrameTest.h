#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "CommonLibrary/CCoreRecorderConfig.h"
#include "CommonLibrary/CRecorderConfig.h"
#include "CommonLibrary/ChxVirtualChannel.h"
#include "CommonLibrary/CoreRecorderConfigFile.h"
#include "platform/messages/tests/spin_events.h"
#include "recorder/app/tests/OffscreenBusTest.h"
#include "tools/testsupport/temp_dir.h"

// Base of the tests that run the recorder window over the recording session:
// a fresh settings folder per test, and the machine configuration written
// there before the window starts.
class RecordingFrameTest : public OffscreenBusTest {
protected:
    void SetUp() override {
        ASSERT_EQ(setenv("PROGRAMDATA", dir_.file("data").c_str(), 1), 0);
        std::filesystem::create_directories(dir_.file("data"));
    }
    static bool SpinUntil(const std::function<bool()>& done) { return testsupport::SpinEventsUntil(done, 60000); }

    // A configuration with one recorder "Court1" whose channels map inputs
    // 0..recorderChannels-1 (none: made from the device's inputs at the
    // open); adjust may change the recorder before it is saved.
    static void WriteConfig(const std::string& type, const std::string& device, int32_t deviceChannels,
                            int32_t recorderChannels, const std::function<void(CRecorderConfig&)>& adjust = {}) {
        CCoreRecorderConfig config;
        config.InputDeviceType = type;
        config.InputDevice = device;
        config.DeviceChannelCount = deviceChannels;
        config.SamplingRate = 48000;
        auto* recorder = new CRecorderConfig();
        recorder->Location = "Court1";
        for (int32_t c = 0; c < recorderChannels; ++c) {
            auto* channel = new ChxVirtualChannel();
            channel->channelIndex = c;
            channel->description = "Input " + std::to_string(c + 1);
            channel->AddMap(c);
            recorder->AddChannel(channel);
        }
        if (adjust) adjust(*recorder);
        ASSERT_TRUE(config.AddVirtualRecorderConfiguration(recorder));
        IAmLoggable logger("test");
        ASSERT_TRUE(corerecorderconfigfile::Save(corerecorderconfigfile::DefaultPath(), &config, &logger));
    }

    testsupport::TempDir dir_;
};
