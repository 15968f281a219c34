// The recorder window with a Streaming configuration: the meeting
// application sends its channels over the recorder's socket and each
// configured channel's file holds what was sent on its input.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "recorder/app/tests/FrameRecordingTest.h"
#include "recorder/engine/capture/StreamingCaptureDevice.h"
#include "recorder/engine/capture/tests/MeetingAppFeeder.h"
#include "tools/testsupport/wait_until.h"

namespace {

class StreamingRecordingTest : public FrameRecordingTest {};

TEST_F(StreamingRecordingTest, TheMeetingApplicationsChannelsBecomeChannelFilesOfTheirTones) {
    // The socket lives in this test's own runtime folder.
    ASSERT_EQ(setenv("XDG_RUNTIME_DIR", dir_.file("run").c_str(), 1), 0);
    std::filesystem::create_directories(dir_.file("run"));
    // An empty device name is how a Streaming configuration is written.
    WriteConfig({"Streaming", "", "", 8, 32000, {{0}, {1}}});
    CMainFrmVantor frame(dir_.path(), "Hearing");

    // The application sends 0.1 s per message at its own pace (like a call
    // in progress) until the test is done with it.
    std::atomic<bool> done{false};
    std::atomic<bool> connected{false};
    std::thread application;
    auto feed = [&] {
        feeder::Client client;
        const std::string socket = StreamingCaptureDevice::DefaultSocketPath();
        // The device listens once the session has opened it.
        connected = testsupport::WaitUntil([&] { return client.Connect(socket); });
        if (!connected) return;
        // The device dates each message by its arrival, so the sender keeps a
        // call's real-time pace: message k leaves at k × 0.1 s.
        const auto start = std::chrono::steady_clock::now();
        for (int64_t k = 0; !done; ++k) {
            std::vector<feeder::Entry> entries = {{0, "Judge", mp3test::Tone(440.0, 32000, k * 3200, 3200)},
                                                  {1, "Witness", mp3test::Tone(1000.0, 32000, k * 3200, 3200)}};
            if (!client.Send(feeder::BuildMessage(entries))) break;
            std::this_thread::sleep_until(start + std::chrono::milliseconds(100) * (k + 1));
        }
    };
    RecordThroughTheFrame(frame, 25, [&] { application = std::thread(feed); });
    done = true;
    if (application.joinable()) application.join();
    EXPECT_TRUE(connected);
    ExpectChannelTones({440.0, 1000.0});
    frame.close();
}

}  // namespace
