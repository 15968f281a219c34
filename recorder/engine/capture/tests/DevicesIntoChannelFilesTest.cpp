// Both capture devices feeding the application's audio path and a virtual
// recorder, checked in the channel files on disk.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <thread>

#include "CommonLibrary/ChxVirtualChannel.h"
#include "platform/audio/tests/pulse_test_daemon.h"
#include "recorder/engine/MediaFileNameBuilder.h"
#include "recorder/engine/capture/StreamingCaptureDevice.h"
#include "recorder/engine/capture/WasapiCaptureDevice.h"
#include "recorder/engine/capture/tests/MeetingAppFeeder.h"
#include "recorder/engine/tests/Mp3TestSupport.h"
#include "recorder/engine/virtual/tests/RecorderRig.h"
#include "tools/testsupport/wait_until.h"

namespace {

// The rig's recorder records input c on channel c. The location is this
// process's own: the recorder signals system-wide named events by location,
// which other test processes running at the same time must not see.
std::string OwnLocation() { return "CaptureTest" + std::to_string(getpid()); }

struct ChannelFile {
    std::string name;
    std::vector<int16_t> pcm;
};

// The decoded channel files (the mix left out), in folder order.
std::vector<ChannelFile> DecodeChannelFiles(rig::RecorderRig& rig) {
    std::vector<ChannelFile> out;
    for (const std::string& file : rig::ListTree(rig.RecordingsRoot())) {
        if (file.size() < 4 || file.compare(file.size() - 4, 4, ".mp3") != 0) continue;
        ChannelFile decoded{file, {}};
        long rate = 0;
        int channels = 0;
        EXPECT_TRUE(mp3test::Decode(testsupport::ReadWholeFile(rig.RecordingsRoot() + file), &decoded.pcm, &rate,
                                    &channels))
            << file;
        EXPECT_EQ(rate, rig::kOutputRate);
        out.push_back(std::move(decoded));
    }
    return out;
}

bool WaitForBlocks(const RecorderAudioPath& path, uint64_t count) {
    return testsupport::WaitUntil([&] { return path.GetBlocksHandedOut() >= count; });
}

// LAME's delay and the silence the stop pads the last element with, plus
// one block for where the first block falls against the start.
constexpr double kLengthTolerance = 0.216 + 1105.0 / 16000.0 + 0.1;

}  // namespace

TEST(DevicesIntoChannelFiles, MeetingApplicationAcrossAReconnect) {
    rig::RecorderRig rig(rig::Maps{{0}, {1}}, OwnLocation());
    testsupport::TempDir socketFolder;
    const std::string socketPath = socketFolder.file("run/zoom_tamberlo");
    ASSERT_TRUE(rig.ConnectDevice("streaming", CaptureDeviceSettings()));
    StreamingCaptureDevice::SetSocketPath(socketPath);
    ASSERT_TRUE(StreamingCaptureDevice::StartCapture());

    rig.recorder->StartRecording();
    constexpr int32_t kMessages = 40;  // 4 s
    feeder::Client client;
    ASSERT_TRUE(client.Connect(socketPath));
    for (int32_t k = 0; k < kMessages; ++k) {
        if (k == kMessages / 2) {
            // The application restarts its call; the recording goes on.
            client.Close();
            ASSERT_TRUE(client.Connect(socketPath));
        }
        std::vector<feeder::Entry> entries = {
            {0, "Judge", mp3test::Tone(440.0, 32000, static_cast<int64_t>(k) * 3200, 3200)},
            {1, "Witness", mp3test::Tone(1000.0, 32000, static_cast<int64_t>(k) * 3200, 3200)}};
        ASSERT_TRUE(client.Send(feeder::BuildMessage(entries)));
        // The application's pace: the device dates a block by its arrival.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(WaitForBlocks(*rig.path, kMessages - 1));
    rig.recorder->StopRecording();
    StreamingCaptureDevice::CloseCurrentDevice();

    std::vector<ChannelFile> files = DecodeChannelFiles(rig);
    ASSERT_EQ(files.size(), 2u) << ::testing::PrintToString(rig::ListTree(rig.RecordingsRoot()));
    const double expectedFrequency[2] = {440.0, 1000.0};
    for (size_t c = 0; c < 2; ++c) {
        EXPECT_EQ(files[c].name.rfind(c == 0 ? "000/" : "001/", 0), 0u) << files[c].name;
        const double seconds = static_cast<double>(files[c].pcm.size()) / rig::kOutputRate;
        EXPECT_NEAR(seconds, kMessages * 0.1, kLengthTolerance) << files[c].name;
        EXPECT_NEAR(mp3test::ToneFrequency(files[c].pcm, 3200, files[c].pcm.size() - 3200, rig::kOutputRate),
                    expectedFrequency[c], 4.0)
            << files[c].name;
    }
}

TEST(DevicesIntoChannelFiles, InputAndOutputOfTheSoundServer) {
    testsupport::PulseTestDaemon daemon;
    std::string error;
    ASSERT_TRUE(daemon.Start(testsupport::MicrophoneAndFarEndModules(440, 660), &error))
        << error;
    rig::RecorderRig rig(rig::Maps{{0}, {1}}, OwnLocation());
    CaptureDeviceSettings endpoints;
    endpoints.device = "Microphone (USB Audio)";
    endpoints.loopback = "Far_End_Speakers";
    endpoints.rate = 32000;
    ASSERT_TRUE(rig.ConnectDevice("wasapi", endpoints));

    rig.recorder->StartRecording();
    ASSERT_TRUE(WasapiCaptureDevice::StartCapture());
    ASSERT_TRUE(WaitForBlocks(*rig.path, 30));
    rig.recorder->StopRecording();
    const double recorded = static_cast<double>(rig.path->GetBlocksHandedOut()) * 0.1;
    WasapiCaptureDevice::CloseCurrentDevice();

    std::vector<ChannelFile> files = DecodeChannelFiles(rig);
    ASSERT_EQ(files.size(), 2u) << ::testing::PrintToString(rig::ListTree(rig.RecordingsRoot()));
    const double expectedFrequency[2] = {440.0, 660.0};
    for (size_t c = 0; c < 2; ++c) {
        const double seconds = static_cast<double>(files[c].pcm.size()) / rig::kOutputRate;
        EXPECT_NEAR(seconds, recorded, kLengthTolerance) << files[c].name;
        EXPECT_NEAR(mp3test::WindowedToneFrequency(files[c].pcm, 3200, files[c].pcm.size() - 3200, rig::kOutputRate),
                    expectedFrequency[c], 4.0)
            << files[c].name;
    }
}
