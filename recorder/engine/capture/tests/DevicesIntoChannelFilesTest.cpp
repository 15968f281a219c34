// Both capture devices feeding the application's audio path and a virtual
// recorder, checked in the channel files on disk.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "CommonLibrary/ChxVirtualChannel.h"
#include "platform/audio/tests/pulse_test_daemon.h"
#include "platform/time/engine_clock.h"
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
    // The application's pace, on its own clock: a message goes when the
    // audio it carries ends (the device dates its blocks by their count,
    // kept to their arrival).
    plat::ClockWake wake;
    const int64_t origin = plat::SystemClock().CounterNs();
    for (int32_t k = 0; k < kMessages; ++k) {
        if (k == kMessages / 2) {
            // The application restarts its call; the recording goes on.
            client.Close();
            ASSERT_TRUE(client.Connect(socketPath));
        }
        std::vector<feeder::Entry> entries = {
            {0, "Judge", mp3test::Tone(440.0, 32000, static_cast<int64_t>(k) * 3200, 3200)},
            {1, "Witness", mp3test::Tone(1000.0, 32000, static_cast<int64_t>(k) * 3200, 3200)}};
        ASSERT_TRUE(plat::SystemClock().WaitUntil(origin + (k + 1) * 100'000'000LL, wake));
        ASSERT_TRUE(client.Send(feeder::BuildMessage(entries)));
    }
    // The last message may still be held: whether it leads a burst is not
    // known until a block's time has passed without another.
    ASSERT_TRUE(WaitForBlocks(*rig.path, kMessages - 1))
        << rig.path->GetBlocksHandedOut() << " blocks of " << StreamingCaptureDevice::GetAcceptedMessageCount()
        << " messages";
    rig.recorder->StopRecording();
    StreamingCaptureDevice::CloseCurrentDevice();

    std::vector<ChannelFile> files = DecodeChannelFiles(rig);
    ASSERT_EQ(files.size(), 2u) << ::testing::PrintToString(rig::ListTree(rig.RecordingsRoot()));
    const double expectedFrequency[2] = {440.0, 1000.0};
    for (size_t c = 0; c < 2; ++c) {
        EXPECT_EQ(files[c].name.rfind(c == 0 ? "000/" : "001/", 0), 0u) << files[c].name;
        const double seconds = static_cast<double>(files[c].pcm.size()) / rig::kOutputRate;
        EXPECT_NEAR(seconds, kMessages * 0.1, kLengthTolerance) << files[c].name;
        // By the median of short windows: a message the scheduler held past
        // the device's wait leaves a stretch of silence (a gap) in the tone.
        EXPECT_NEAR(
            mp3test::WindowedToneFrequency(files[c].pcm, 3200, files[c].pcm.size() - 3200, rig::kOutputRate),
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

namespace {

constexpr int32_t kPipeRate = 16000;
constexpr int32_t kChunk = 320;  // 20 ms a write

// A client of the sound server that feeds its input through a pipe in real
// time (paced by its own clock) with a 440 Hz tone, and pauses for a second
// every three seconds without making that time up, as a source that stops
// delivering does. Clicks go in at the sample numbers given; sample s was
// "captured" at start + s / rate.
class PausingClient {
public:
    PausingClient(std::string fifo, std::vector<int64_t> clicks) : fifo_(std::move(fifo)), clicks_(std::move(clicks)) {}
    ~PausingClient() { Stop(); }

    bool Start() {
        fd_ = ::open(fifo_.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0) return false;
        plat::Clock& clock = plat::SystemClock();
        start_ = clock.WallSeconds();
        origin_ = clock.CounterNs();
        thread_ = std::thread([this] { Run(); });
        return true;
    }
    void Stop() {
        wake_.Request();
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    double StartTime() const { return start_; }
    static bool Paused(int64_t sample) {
        const double second = static_cast<double>(sample) / kPipeRate;
        return std::fmod(second, 3.0) >= 2.0;  // from 2 s to 3 s, 5 s to 6 s ...
    }

private:
    void Run() {
        const std::vector<int16_t> click = mp3test::Click(kPipeRate);
        std::vector<int16_t> chunk(kChunk);
        for (int64_t j = 0;; ++j) {
            // A chunk goes when its last sample has been "captured".
            if (!plat::SystemClock().WaitUntil(origin_ + (j + 1) * 20'000'000, wake_)) return;
            const int64_t first = j * kChunk;
            if (Paused(first)) continue;
            const std::vector<int16_t> tone = mp3test::Tone(440.0, kPipeRate, first, kChunk);
            for (int32_t i = 0; i < kChunk; ++i) {
                chunk[static_cast<size_t>(i)] = static_cast<int16_t>(tone[static_cast<size_t>(i)] / 4);
                for (int64_t at : clicks_)
                    if (first + i >= at && first + i < at + static_cast<int64_t>(click.size()))
                        chunk[static_cast<size_t>(i)] = click[static_cast<size_t>(first + i - at)];
            }
            if (::write(fd_, chunk.data(), chunk.size() * 2) != static_cast<ssize_t>(chunk.size() * 2)) return;
        }
    }

    std::string fifo_;
    std::vector<int64_t> clicks_;
    int fd_ = -1;
    double start_ = 0.0;
    int64_t origin_ = 0;
    plat::ClockWake wake_;
    std::thread thread_;
};

}  // namespace

// The field's case from outside: an input and a loopback endpoint, the input
// fed by a client that pauses a second every three. The recording's files
// keep the wall clock: as long as the recording, each click where it was
// played, every stamp later than the one before, and each pause a gap of
// the input that the files hold as silence.
TEST(RecordingNeverWaits, APausingSoundServerInputKeepsTheFilesOnTheWallClock) {
    testsupport::TempDir fifoFolder;
    const std::string fifo = fifoFolder.file("pausing-microphone");
    testsupport::PulseTestDaemon daemon;
    std::string error;
    ASSERT_TRUE(daemon.Start({"module-null-sink sink_name=far sink_properties=device.description=Far_End_Speakers",
                              "module-sine sink=far frequency=660",
                              "module-pipe-source source_name=pausing file=" + fifo +
                                  " format=s16le rate=16000 channels=1 "
                                  "source_properties=device.description=Pausing_Microphone"},
                             &error))
        << error;
    rig::RecorderRig rig(rig::Maps{{0}, {1}}, OwnLocation());
    CaptureDeviceSettings endpoints;
    endpoints.device = "Pausing_Microphone";
    endpoints.loopback = "Far_End_Speakers";
    endpoints.rate = kPipeRate;
    ASSERT_TRUE(rig.ConnectDevice("wasapi", endpoints));

    // Clicks before the first pause and after it.
    PausingClient client(fifo, {kPipeRate * 3 / 2, kPipeRate * 7 / 2, kPipeRate * 15 / 2});
    ASSERT_TRUE(client.Start());
    rig.recorder->StartRecording();
    ASSERT_TRUE(WasapiCaptureDevice::StartCapture());
    const double started = plat::SystemClock().WallSeconds();
    // Three pauses, at 2, 5 and 8 s of the client's time.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return rig.recorder->GetLatestBlockEnd() >= client.StartTime() + 9.0; },
                                       std::chrono::seconds(120)));
    rig.recorder->StopRecording();
    const double stopped = plat::SystemClock().WallSeconds();
    client.Stop();
    WasapiCaptureDevice::CloseCurrentDevice();

    std::vector<ChannelFile> files = DecodeChannelFiles(rig);
    ASSERT_EQ(files.size(), 2u) << ::testing::PrintToString(rig::ListTree(rig.RecordingsRoot()));
    const std::string mp3 = testsupport::ReadWholeFile(rig.RecordingsRoot() + files[0].name);
    std::vector<mp3test::FrameStamp> stamps;
    int32_t frameSamples = 0;
    ASSERT_TRUE(mp3test::FindStamps(mp3, &stamps, &frameSamples));
    ASSERT_GE(stamps.size(), 5u);
    for (size_t i = 1; i < stamps.size(); ++i) {
        EXPECT_GT(stamps[i].time, stamps[i - 1].time) << "stamp " << i;
        // A stamp agrees with the one before it on the frames between them.
        const double reckoned = stamps[i - 1].time + static_cast<double>(stamps[i].frame - stamps[i - 1].frame) *
                                                         frameSamples / rig::kOutputRate;
        EXPECT_NEAR(stamps[i].time, reckoned, 0.1) << "stamp " << i;
    }
    // Decoded sample n of the file was captured at this time.
    const auto timeOf = [&](int64_t n) {
        return stamps[0].time + static_cast<double>(n - stamps[0].frame * frameSamples) / rig::kOutputRate;
    };
    const double length = static_cast<double>(files[0].pcm.size()) / rig::kOutputRate;
    EXPECT_NEAR(timeOf(0), started, 0.5);
    EXPECT_NEAR(timeOf(static_cast<int64_t>(files[0].pcm.size())), stopped, kLengthTolerance) << length;
    EXPECT_NEAR(static_cast<double>(files[1].pcm.size()) / rig::kOutputRate, length, 0.1);
    const std::vector<int16_t> click = mp3test::Click(rig::kOutputRate);
    for (int64_t at : {kPipeRate * 3 / 2, kPipeRate * 7 / 2, kPipeRate * 15 / 2}) {
        const double played = client.StartTime() + static_cast<double>(at) / kPipeRate;
        const auto expected = static_cast<int64_t>((played - timeOf(0)) * rig::kOutputRate);
        const int64_t found = mp3test::FindPattern(files[0].pcm, click, expected - rig::kOutputRate / 2,
                                                   expected + rig::kOutputRate / 2);
        ASSERT_GE(found, 0) << "click at " << at;
        EXPECT_NEAR(timeOf(found), played, 0.1) << "click at " << at;
    }
    // Every pause is a gap of the input where it was, the files holding
    // silence there. (The loopback's stream may start late: a null sink's
    // monitor delivers its first audio after a while.)
    int pauses = 0;
    for (const CVirtualRecorder::AudioGap& gap : rig.recorder->GetGaps()) {
        EXPECT_EQ(gap.cause, CVirtualRecorder::GapCause::InputStalled);
        if (gap.input == 1) {
            EXPECT_LT(gap.start, started + 1.0) << CVirtualRecorder::GapText(gap);
            continue;
        }
        EXPECT_EQ(gap.input, 0);
        const double pause = client.StartTime() + 2.0 + 3.0 * pauses++;
        EXPECT_NEAR(gap.start, pause, 0.1) << CVirtualRecorder::GapText(gap);
        EXPECT_NEAR(gap.end, pause + 1.0, 0.1) << CVirtualRecorder::GapText(gap);
    }
    EXPECT_EQ(pauses, 3);
}
