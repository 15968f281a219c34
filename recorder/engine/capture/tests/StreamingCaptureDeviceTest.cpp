#include "recorder/engine/capture/StreamingCaptureDevice.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "recorder/engine/capture/tests/CaptureRecorder.h"
#include "recorder/engine/capture/tests/MeetingAppFeeder.h"
#include "recorder/engine/tests/CapturedTimeline.h"
#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/wait_until.h"

using feeder::BlockSamples;
using feeder::BuildMessage;
using feeder::Entry;

namespace {

class StreamingCaptureDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        socketPath_ = temp_.file("run/zoom_tamberlo");
        std::string status;
        ASSERT_TRUE(StreamingCaptureDevice::OpenDeviceByName(nullptr, "Meeting", MakePcmFormat(32000, 1, 16), &status));
        EXPECT_EQ(status, "OpenDeviceByName()~_createInstance() successful~_initialize() successful.");
        StreamingCaptureDevice::SetSocketPath(socketPath_);
    }
    void TearDown() override { StreamingCaptureDevice::CloseCurrentDevice(); }

    void StartCapturing() {
        StreamingCaptureDevice::SetCaptureClock(&clock_);
        ASSERT_TRUE(StreamingCaptureDevice::AllocateChannelBuffers(6400, 0.1));
        ASSERT_EQ(StreamingCaptureDevice::GetInputChannelCount(), 8);
        StreamingCaptureDevice::SetDataCallback(CaptureRecorder::Callback, &recorder_);
        ASSERT_TRUE(StreamingCaptureDevice::StartCapture());
        ASSERT_TRUE(client_.Connect(socketPath_));
    }

    std::vector<Entry> AllChannels(int32_t block) {
        std::vector<Entry> entries;
        for (int32_t c = 0; c < 8; ++c) entries.push_back({c, "Speaker " + std::to_string(c), BlockSamples(c, block)});
        return entries;
    }

    // The application's pace on the device's clock: the message goes when
    // its audio ends, and the clock moves on by its length once the device
    // has taken it (accepted or refused).
    void Send(feeder::Client& client, const std::string& message, double seconds = 0.1) {
        const uint64_t before =
            StreamingCaptureDevice::GetAcceptedMessageCount() + StreamingCaptureDevice::GetDroppedMessageCount();
        ASSERT_TRUE(client.Send(message));
        ASSERT_TRUE(testsupport::WaitUntil([&] {
            return StreamingCaptureDevice::GetAcceptedMessageCount() + StreamingCaptureDevice::GetDroppedMessageCount() >
                   before;
        }));
        clock_.AdvanceSeconds(seconds);
    }
    void Send(const std::string& message, double seconds = 0.1) { Send(client_, message, seconds); }

    testsupport::TempDir temp_;
    std::string socketPath_;
    plat::ManualClock clock_;
    CaptureRecorder recorder_;
    feeder::Client client_;
};

TEST_F(StreamingCaptureDeviceTest, EveryMessageBecomesOneBlockOfEightChannels) {
    StartCapturing();
    const double first = clock_.WallSeconds();
    for (int32_t block = 0; block < 5; ++block) Send(BuildMessage(AllChannels(block)));
    // Two channels only: the others are silent.
    Send(BuildMessage({{0, "Judge", BlockSamples(0, 9)}, {1, "Witness", BlockSamples(1, 9)}}));
    ASSERT_TRUE(recorder_.WaitForBlocks(6));

    std::vector<ReceivedBlock> blocks = recorder_.Blocks();
    ASSERT_EQ(blocks.size(), 6u);
    for (int32_t block = 0; block < 5; ++block) {
        const ReceivedBlock& got = blocks[static_cast<size_t>(block)];
        ASSERT_EQ(got.channels, 8);
        EXPECT_EQ(got.bytesPerChannel, 6400);
        EXPECT_EQ(got.filled, 6400);
        EXPECT_DOUBLE_EQ(got.duration, 0.1);
        // The first message's samples end when it arrives; the others follow on.
        EXPECT_NEAR(got.time, first - 0.1 + 0.1 * block, 1e-6);
        for (int32_t c = 0; c < 8; ++c) EXPECT_EQ(got.samples[static_cast<size_t>(c)], BlockSamples(c, block)) << c;
    }
    const ReceivedBlock& two = blocks[5];
    EXPECT_EQ(two.filled, 6400);
    EXPECT_EQ(two.samples[1], BlockSamples(1, 9));
    for (int32_t c = 2; c < 8; ++c) EXPECT_EQ(two.samples[static_cast<size_t>(c)], std::vector<int16_t>(3200, 0)) << c;

    struct {
        const char* text;
        std::string expected;
    } cases[] = {{"0", "Judge"}, {"1", "Witness"}, {"7", "Speaker 7"}, {"12", "12"},
                 {"-1", "-1"},   {"8", "8"},       {"Judge Smith", "Judge Smith"}, {"1x", "1x"}, {"", ""}};
    for (const auto& c : cases) EXPECT_EQ(StreamingCaptureDevice::GetChannelName(c.text), c.expected) << c.text;
    EXPECT_EQ(StreamingCaptureDevice::GetDroppedMessageCount(), 0u);
}

TEST_F(StreamingCaptureDeviceTest, DamagedMessagesAreDroppedWithoutTouchingTheBlock) {
    StartCapturing();
    std::string good = BuildMessage({{0, "Judge", BlockSamples(0, 1)}});
    std::string withTrailer = good + "xyz";
    std::string cut = good.substr(0, good.size() - 10);
    std::string shortCount = good;
    shortCount.replace(0, 4, std::string("\x03\x00\x00\x00", 4));  // "channels" field of 3 bytes
    std::string lengthPastEnd = good;
    lengthPastEnd.replace(0, 4, std::string("\xff\xff\x00\x00", 4));
    std::vector<std::pair<std::string, std::string>> damaged = {
        {"index 8", BuildMessage({{3, "Clerk", BlockSamples(3, 5)}, {8, "Eight", BlockSamples(0, 5)}})},
        {"index -1", BuildMessage({{3, "Clerk", BlockSamples(3, 5)}, {-1, "Minus", BlockSamples(0, 5)}})},
        {"buffer past the block", BuildMessage({{3, "Clerk", BlockSamples(3, 5, 3201)}})},
        {"fewer entries than announced", BuildMessage(3, {{3, "Clerk", BlockSamples(3, 5)}, {2, "B", BlockSamples(2, 5)}})},
        {"negative count", BuildMessage(-1, {})},
        {"bytes after the entries", withTrailer},
        {"cut short", cut},
        {"count field of 3 bytes", shortCount},
        {"length past the end", lengthPastEnd},
        {"larger than a message may be", BuildMessage({{3, "Clerk", std::vector<int16_t>(60000, 1000)}})},
        // Not the end of the stream: the client stays connected.
        {"empty", std::string()},
    };
    for (const auto& [what, message] : damaged) {
        SCOPED_TRACE(what);
        Send(message, 0.0);
        Send(good);
    }
    ASSERT_TRUE(recorder_.WaitForBlocks(damaged.size()));
    std::vector<ReceivedBlock> blocks = recorder_.Blocks();
    ASSERT_EQ(blocks.size(), damaged.size());
    for (size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(blocks[i].filled, 6400) << damaged[i].first;
        EXPECT_EQ(blocks[i].samples[0], BlockSamples(0, 1)) << damaged[i].first;
        // Nothing of the dropped message reached its channel.
        EXPECT_EQ(blocks[i].samples[3], std::vector<int16_t>(3200, 0)) << damaged[i].first;
    }
    EXPECT_EQ(StreamingCaptureDevice::GetDroppedMessageCount(), damaged.size());
    EXPECT_EQ(StreamingCaptureDevice::GetChannelName("3"), "");
    EXPECT_EQ(StreamingCaptureDevice::GetChannelName("0"), "Judge");
}

TEST_F(StreamingCaptureDeviceTest, ShortMessagesGiveShortBlocksAndEmptyOnesNone) {
    StartCapturing();
    // No samples: nothing to place, and the application is not refused.
    Send(BuildMessage({}), 0.0);
    // Buffers of different lengths: the block is as long as the longest, the
    // shorter channel is silent after its end.
    Send(BuildMessage({{0, "A", BlockSamples(0, 2, 1600)}, {1, "B", BlockSamples(1, 2, 800)}}), 0.05);
    // A repeated channel: the later buffer overwrites from the start.
    Send(BuildMessage({{2, "C", BlockSamples(2, 3)}, {2, "C2", BlockSamples(2, 4, 100)}}));
    ASSERT_TRUE(recorder_.WaitForBlocks(2));
    std::vector<ReceivedBlock> blocks = recorder_.Blocks();
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].filled, 3200);
    EXPECT_EQ(blocks[0].samples[0], BlockSamples(0, 2, 1600));
    std::vector<int16_t> expected = BlockSamples(1, 2, 800);
    expected.resize(1600, 0);
    EXPECT_EQ(blocks[0].samples[1], expected);
    // A short block is followed by the next where it ends.
    EXPECT_NEAR(blocks[1].time, blocks[0].time + 0.05, 1e-6);
    expected = BlockSamples(2, 3);
    std::vector<int16_t> head = BlockSamples(2, 4, 100);
    std::copy(head.begin(), head.end(), expected.begin());
    EXPECT_EQ(blocks[1].samples[2], expected);
    EXPECT_EQ(StreamingCaptureDevice::GetDroppedMessageCount(), 0u);
    EXPECT_EQ(StreamingCaptureDevice::GetChannelName("2"), "C2");
}

TEST_F(StreamingCaptureDeviceTest, AClientThatLeavesIsFollowedByTheNext) {
    StartCapturing();
    for (int32_t block = 0; block < 3; ++block) Send(BuildMessage(AllChannels(block)));
    ASSERT_TRUE(recorder_.WaitForBlocks(3));
    EXPECT_TRUE(StreamingCaptureDevice::IsClientConnected());
    client_.Close();
    EXPECT_TRUE(testsupport::WaitUntil([] { return !StreamingCaptureDevice::IsClientConnected(); }));

    feeder::Client second;
    ASSERT_TRUE(second.Connect(socketPath_));
    for (int32_t block = 3; block < 5; ++block) Send(second, BuildMessage(AllChannels(block)));
    ASSERT_TRUE(recorder_.WaitForBlocks(5));
    std::vector<ReceivedBlock> blocks = recorder_.Blocks();
    ASSERT_EQ(blocks.size(), 5u);
    EXPECT_EQ(blocks[4].samples[7], BlockSamples(7, 4));
}

TEST_F(StreamingCaptureDeviceTest, TheSocketFolderIsPrivateAndNoStrayFileIsMade) {
    // A folder left open to others is closed again.
    ASSERT_EQ(mkdir(temp_.file("run").c_str(), 0755), 0);
    StartCapturing();
    struct stat info {};
    ASSERT_EQ(stat(temp_.file("run").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(socketPath_.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0077, 0u);
    Send(BuildMessage(AllChannels(0)));
    ASSERT_TRUE(recorder_.WaitForBlocks(1));
    StreamingCaptureDevice::StopCapture();
    EXPECT_FALSE(plat::fs::Exists("somefile.wav"));
    EXPECT_FALSE(plat::fs::Exists(plat::path::Join(IAmLoggable::DefaultLogFolder(), "somefile.wav")));
    EXPECT_FALSE(plat::fs::Exists(socketPath_));
}

TEST_F(StreamingCaptureDeviceTest, DiagnosticDumpWritesEveryChannelIntoTheGivenFolder) {
    StreamingCaptureDevice::SetDiagnosticWaveDump(true, temp_.path());
    StartCapturing();
    for (int32_t block = 0; block < 2; ++block) Send(BuildMessage(AllChannels(block)));
    ASSERT_TRUE(recorder_.WaitForBlocks(2));
    StreamingCaptureDevice::StopCapture();
    std::string wav = testsupport::ReadWholeFile(temp_.file("somefile.wav"));
    ASSERT_EQ(wav.size(), 46u + 2 * 8 * 6400);
    uint16_t channels = 0;
    std::memcpy(&channels, wav.data() + 22, 2);
    EXPECT_EQ(channels, 8);
    // Frame 5 of block 0: channel c's sample 5.
    for (int32_t c = 0; c < 8; ++c) {
        int16_t sample = 0;
        std::memcpy(&sample, wav.data() + 46 + (5 * 8 + c) * 2, 2);
        EXPECT_EQ(sample, BlockSamples(c, 0)[5]);
    }
}

TEST_F(StreamingCaptureDeviceTest, ARegularFileAtTheSocketPathIsNeverRemoved) {
    ASSERT_EQ(mkdir(temp_.file("run").c_str(), 0700), 0);
    ASSERT_TRUE(testsupport::WriteWholeFile(socketPath_, "keep"));
    ASSERT_TRUE(StreamingCaptureDevice::AllocateChannelBuffers(6400, 0.1));
    EXPECT_FALSE(StreamingCaptureDevice::StartCapture());
    EXPECT_EQ(testsupport::ReadWholeFile(socketPath_), "keep");
}

// Connects as another user in a child process; returns what happened there:
// 0 connected and was cut off, 1 connect refused by the file system, 2 the
// server kept the connection (nothing came back within 2 s), 3 could not
// change user.
int ConnectAsNobody(const std::string& path, const std::string& message) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    pid_t child = fork();
    if (child == 0) {
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(3);
        int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) _exit(1);
        timeval limit{2, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
        send(fd, message.data(), message.size(), MSG_NOSIGNAL);
        char byte = 0;
        // The server reads nothing from a refused peer and closes it.
        ssize_t got = recv(fd, &byte, 1, 0);
        const bool cutOff = got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
        _exit(cutOff ? 0 : 2);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 4;
}

TEST_F(StreamingCaptureDeviceTest, PeersOfAnotherUserAreRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "changing to another user needs root";
    // Only the socket's own folder may stop the other user.
    ASSERT_EQ(chmod(temp_.path().c_str(), 0711), 0);
    // By default the folder keeps other users out altogether.
    StartCapturing();
    const std::string message = BuildMessage(AllChannels(0));
    EXPECT_EQ(ConnectAsNobody(socketPath_, message), 1);
    StreamingCaptureDevice::StopCapture();
    client_.Close();

    // With one other user allowed the folder can be passed through; a third
    // user reaches the socket and is cut off by the check of its user id.
    StreamingCaptureDevice::SetAllowedPeerUid(12345);
    ASSERT_TRUE(StreamingCaptureDevice::StartCapture());
    EXPECT_EQ(ConnectAsNobody(socketPath_, message), 0);
    // The server still serves this user afterwards.
    ASSERT_TRUE(client_.Connect(socketPath_));
    Send(message);
    ASSERT_TRUE(recorder_.WaitForBlocks(1));
    EXPECT_EQ(recorder_.Count(), 1u);

    // The user allowed by configuration is served.
    StreamingCaptureDevice::StopCapture();
    client_.Close();
    StreamingCaptureDevice::SetAllowedPeerUid(65534);
    ASSERT_TRUE(StreamingCaptureDevice::StartCapture());
    EXPECT_EQ(ConnectAsNobody(socketPath_, message), 2);
    clock_.AdvanceSeconds(0.1);  // the message's time passes: it is dated
    ASSERT_TRUE(recorder_.WaitForBlocks(2));
}

// A message that comes late and is the last for a while (the call ends, the
// network stalls): whether it leads a burst of others cannot be told at
// once, so it is held back; once no more came for longer than a block on the
// device's clock, it is handed on, without waiting for the next message or
// the stop.
TEST_F(StreamingCaptureDeviceTest, ALateMessageBeforeASilenceIsHandedOnWithoutTheNext) {
    StartCapturing();
    for (int32_t k = 0; k < 10; ++k) Send(BuildMessage(AllChannels(k)));
    ASSERT_TRUE(recorder_.WaitForBlocks(10));
    clock_.AdvanceSeconds(0.3);
    Send(BuildMessage(AllChannels(10)), 0.0);
    EXPECT_EQ(recorder_.Blocks().size(), 10u);
    // No more came for longer than a block: the stream lost that time, and
    // the message is placed to end when it arrived, after silence for the
    // time it lagged.
    clock_.AdvanceSeconds(0.2);
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        for (const ReceivedBlock& block : recorder_.Blocks())
            if (block.samples[0] == BlockSamples(0, 10)) return true;
        return false;
    }));
}

// The meeting application's pace as it may be: on time, held back and then
// sending what waited at once, or pausing without making the time up. On
// the device's manual clock, every sample lies at the time it was captured,
// a pause is silence reported as a gap, and the blocks keep the wall clock.
class RecordingNeverWaits : public StreamingCaptureDeviceTest {};

TEST_F(RecordingNeverWaits, MeetingAudioKeepsItsTimeWhateverThePaceOfTheMessages) {
    struct Case {
        const char* what;
        int64_t from;    // the message from which the application falls silent
        int64_t count;   // for this many messages
        bool makesUp;    // and then sends them all at once (or never)
    };
    const Case cases[] = {{"on time", 0, 0, false},
                          {"the first message held back 0.1 s", 0, 1, true},
                          {"the first messages held back 0.3 s", 0, 3, true},
                          {"held back 0.3 s", 10, 3, true},
                          {"held back 1 s", 10, 10, true},
                          {"pausing 0.5 s", 10, 5, false},
                          {"pausing 2 s", 10, 20, false}};
    constexpr int32_t kSamples = 3200;  // 0.1 s a message
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        client_.Close();
        StreamingCaptureDevice::CloseCurrentDevice();
        SetUp();
        StartCapturing();
        CaptureRecorder got;
        StreamingCaptureDevice::SetDataCallback(CaptureRecorder::Callback, &got);
        timelinetest::GapLog gapLog;
        StreamingCaptureDevice::SetGapCallback(timelinetest::GapLog::Callback, &gapLog);
        const double t0 = clock_.WallSeconds();
        const auto message = [&](int64_t k) {
            std::vector<int16_t> samples(kSamples);
            for (int32_t i = 0; i < kSamples; ++i) samples[static_cast<size_t>(i)] = timelinetest::Mark(k * kSamples + i, 0);
            return BuildMessage({{0, "Judge", samples}});
        };
        constexpr int64_t kMessages = 40;
        for (int64_t k = 0; k < kMessages; ++k) {
            // Message k holds the audio up to its end, when it goes.
            clock_.AdvanceSeconds(0.1);
            if (k >= c.from && k < c.from + c.count) continue;
            if (c.makesUp && k == c.from + c.count)
                for (int64_t late = c.from; late < k; ++late) Send(message(late), 0.0);
            Send(message(k), 0.0);
        }
        StreamingCaptureDevice::StopCapture();
        std::vector<timelinetest::Block> blocks;
        for (const ReceivedBlock& block : got.Blocks()) blocks.push_back({block.time, block.samples});
        const timelinetest::Report r = timelinetest::Check(
            blocks, 0, StreamingCaptureDevice::kSamplingRate, t0,
            [](int16_t v, int64_t near, int64_t* n) { return timelinetest::Unmark(v, 0, near, n); });
        EXPECT_TRUE(r.contiguous) << r.problem;
        EXPECT_LT(r.worstError, 1e-4) << r.problem;
        EXPECT_EQ(r.duplicates, 0);
        // The blocks cover the wall clock from the first sample to the last.
        EXPECT_NEAR(r.start, t0, 1e-6);
        EXPECT_NEAR(r.end, t0 + 0.1 * kMessages, 1e-6);
        const int64_t lost = c.makesUp ? 0 : c.count * kSamples;
        EXPECT_EQ(r.placed, kMessages * kSamples - lost);
        EXPECT_EQ(r.silent, lost);
        const std::vector<CaptureGap> gaps = gapLog.Reports();
        if (lost == 0) {
            EXPECT_TRUE(gaps.empty());
            continue;
        }
        ASSERT_EQ(gaps.size(), 1u);
        EXPECT_EQ(gaps[0].input, -1);
        EXPECT_NEAR(gaps[0].start, t0 + 0.1 * static_cast<double>(c.from), 1e-6);
        EXPECT_NEAR(gaps[0].Length(), 0.1 * static_cast<double>(c.count), 1e-6);
    }
}

TEST(MessageSocketServerRule, OwnUserAndTheConfiguredUserOnly) {
    MessageSocketServer server;
    const uid_t self = geteuid();
    EXPECT_TRUE(server.PeerAllowed(self));
    EXPECT_FALSE(server.PeerAllowed(self + 1));
    server.SetAllowedPeerUid(static_cast<int64_t>(self) + 1);
    EXPECT_TRUE(server.PeerAllowed(self + 1));
    EXPECT_FALSE(server.PeerAllowed(self + 2));
}

TEST(StreamingCaptureDeviceWithoutInstance, OperationsDoNothing) {
    EXPECT_EQ(StreamingCaptureDevice::GetInputChannelCount(), 0);
    EXPECT_FALSE(StreamingCaptureDevice::StartCapture());
    EXPECT_EQ(StreamingCaptureDevice::GetChannelName("1"), "1");
    EXPECT_FALSE(StreamingCaptureDevice::IsClientConnected());
}

}  // namespace
