// A session opened while the recorder still writes it: the refresh thread
// picks up growing files, a new recording and new channels while a feeder
// thread decodes.
#include "CommonLibrary/audioVideo/session/SessionLiveRefresh.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "CommonLibrary/WallClockTime.h"
#include "CommonLibrary/audioVideo/hxv/tests/HxvTestFiles.h"
#include "CommonLibrary/audioVideo/tests/EngineChannelFile.h"
#include "platform/fs/fs.h"
#include "platform/sync/thread.h"
#include "tools/testsupport/temp_dir.h"

namespace {

// Generous: a pass runs every 500 ms, but the machine may be busy.
constexpr int kDeadlineMs = 60000;

class LiveSessionTest : public testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        // Recordings of the last minutes lie in the refresh window.
        start_ = static_cast<double>(static_cast<int64_t>(WallClockTime().ToDouble())) - 120.0;
        const time_t t = static_cast<time_t>(start_);
        struct tm utc {};
        gmtime_r(&t, &utc);
        year_ = utc.tm_year + 1900;
        month_ = utc.tm_mon + 1;
        day_ = utc.tm_mday;
        rec_ = dir_.file("Live/Recordings");
    }
    // Waits for two passes that start after now: whatever is on disk now is
    // then in the decoders.
    void WaitForRefresh(SessionLiveRefresh& refresh) {
        const uint64_t now = refresh.getPassCount();
        ASSERT_TRUE(refresh.waitForPassCount(now + 2, kDeadlineMs));
    }
    // Decodes on this thread until the data ends; the last channel-0 time.
    double DecodeToTheEnd(InterleavedAudioVideoDecoder* decoder, std::vector<double>* frames) {
        double last = -1;
        for (int guard = 0; guard < 5000; ++guard) {
            std::list<std::list<DecodedAudioChunk*>*> rounds;
            std::list<VideoSegmentFrame*> got;
            const bool any = decoder->getNextDecodedChunksAndFrames(1, &rounds, &got, false);
            for (auto* round : rounds)
                if (round->front()) last = round->front()->getEpochTime() + round->front()->getDuration();
            for (VideoSegmentFrame* frame : got) {
                if (frames) frames->push_back(frame->getEpochTime());
                delete frame;
            }
            DeleteDecodedChunkRounds(&rounds);
            if (!any && got.empty()) break;
        }
        return last;
    }

    testsupport::TempDir dir_;
    std::string rec_;
    double start_ = 0;
    int year_ = 0, month_ = 0, day_ = 0;
};

TEST_F(LiveSessionTest, PicksUpGrowingFilesAndANewRecording) {
    mediatest::EngineRecording recording(rec_ + "/", "Live", 2, true);
    ASSERT_TRUE(recording.Start(start_));
    ASSERT_TRUE(recording.Append(2.0));
    const HxvFileHeaderInfo header = LiveHeader(start_, 32, 24);
    HxvVideoFileWriter writer;
    ASSERT_TRUE(writer.Open(rec_, &header, "Live", start_));
    AppendPlainFrames(writer, start_, 32, 24, 0, 20);

    KelVorakSession session(rec_, "Live", year_, month_, day_);
    std::unique_ptr<InterleavedAudioVideoDecoder> decoder(session.createInterleavedDecoder(0.144f));
    ASSERT_EQ(decoder->getAudioDecoderGroup()->getDecoderCount(), 2);
    ASSERT_TRUE(decoder->setPositionByWallClockTime(start_, AudioDecoder::kMoveForwardIntoNextFile, false));
    SessionLiveRefresh refresh(&session, decoder.get());
    ASSERT_TRUE(refresh.start());

    std::vector<double> frames;
    const double firstEnd = DecodeToTheEnd(decoder.get(), &frames);
    EXPECT_GT(firstEnd, start_ + 1.5);
    EXPECT_LT(firstEnd, start_ + 2.2);

    // The recorder writes on, and ends the recording: the same files grow.
    // (Audio that came after the video's end would rightly pull the video
    // back to it, so both are complete before they are read.)
    ASSERT_TRUE(recording.Append(2.0));
    AppendPlainFrames(writer, start_, 32, 24, 20, 40);
    ASSERT_TRUE(recording.Stop());
    writer.Close();
    WaitForRefresh(refresh);
    const double grownEnd = DecodeToTheEnd(decoder.get(), &frames);
    EXPECT_GT(grownEnd, start_ + 3.9);

    // A new recording: new files are added to the running decoders.
    const double second = start_ + 10.0;
    ASSERT_TRUE(recording.Start(second));
    ASSERT_TRUE(recording.Append(2.0));
    const HxvFileHeaderInfo secondHeader = LiveHeader(second, 32, 24);
    ASSERT_TRUE(writer.Open(rec_, &secondHeader, "Live", second));
    AppendPlainFrames(writer, second, 32, 24, 0, 10);
    WaitForRefresh(refresh);
    EXPECT_EQ(decoder->getAudioDecoderGroup()->getDecoder(1)->getFileCount(), 2u);
    EXPECT_EQ(decoder->getVideoDecoder()->getFileCount(), 2);
    const double newEnd = DecodeToTheEnd(decoder.get(), &frames);
    EXPECT_GT(newEnd, second + 1.5);
    refresh.stop();

    // The frames came in time order, across the growth and the new file.
    ASSERT_GE(frames.size(), 40u);
    for (size_t i = 1; i < frames.size(); ++i) EXPECT_GT(frames[i], frames[i - 1]) << i << ' ' << frames[i] - start_;
    EXPECT_EQ(decoder->getAutoSeekAttempts(), 0u);
    EXPECT_NEAR(frames.back(), second + 0.9, 1e-6);
    ASSERT_TRUE(recording.Stop());
}

TEST_F(LiveSessionTest, PassesFollowTheClock) {
    ASSERT_TRUE(plat::fs::CreateDirectories(rec_));
    KelVorakSession session(rec_, "Live", year_, month_, day_);
    std::unique_ptr<InterleavedAudioVideoDecoder> decoder(session.createInterleavedDecoder(0.144f));
    plat::ManualClock clock;
    SessionLiveRefresh refresh(&session, decoder.get(), clock);
    ASSERT_TRUE(refresh.start());
    for (uint64_t pass = 1; pass <= 3; ++pass) {
        // Each pass waits a whole interval of the clock from the end of the last.
        ASSERT_TRUE(clock.WaitForWaiters(1, kDeadlineMs));
        EXPECT_EQ(refresh.getPassCount(), pass - 1);
        clock.Advance(static_cast<int64_t>(SessionLiveRefresh::kIntervalMs) * 1000000);
        ASSERT_TRUE(refresh.waitForPassCount(pass, kDeadlineMs));
    }
    refresh.stop();
    EXPECT_EQ(refresh.getPassCount(), 3u);
}

TEST_F(LiveSessionTest, RefreshAddsChannelsWhileTheFeederDecodes) {
    // Channel 0 is there from the start; channels 1 to 3 appear one by one,
    // each a whole folder moved into place.
    const std::string staging = dir_.file("Staging/Recordings");
    {
        mediatest::EngineRecording recording(staging + "/", "Live", 4, false);
        ASSERT_TRUE(recording.Start(start_));
        ASSERT_TRUE(recording.Append(20.0));
        ASSERT_TRUE(recording.Stop());
    }
    ASSERT_TRUE(plat::fs::CreateDirectories(rec_));
    auto moveChannel = [&](int c) {
        char name[8];
        snprintf(name, sizeof name, "/%03d", c);
        return std::rename((staging + name).c_str(), (rec_ + name).c_str()) == 0;
    };
    ASSERT_TRUE(moveChannel(0));

    KelVorakSession session(rec_, "Live", year_, month_, day_);
    std::unique_ptr<InterleavedAudioVideoDecoder> decoder(session.createInterleavedDecoder(0.036f));
    ASSERT_TRUE(decoder->setPositionByWallClockTime(start_, AudioDecoder::kMoveForwardIntoNextFile, true));
    SessionLiveRefresh refresh(&session, decoder.get());
    ASSERT_TRUE(refresh.start());

    std::atomic<bool> stop{false};
    std::atomic<size_t> widestRound{0};
    std::atomic<int> roundsDecoded{0};
    plat::Thread feeder;
    ASSERT_TRUE(feeder.Start("feeder", [&] {
        while (!stop.load()) {
            std::list<std::list<DecodedAudioChunk*>*> rounds;
            decoder->getNextDecodedChunksAndFrames(1, &rounds, nullptr, true);
            for (auto* round : rounds) {
                if (round->size() > widestRound.load()) widestRound = round->size();
                ++roundsDecoded;
            }
            DeleteDecodedChunkRounds(&rounds);
            // Start again at the end, so the feeder keeps the group busy.
            if (rounds.empty()) decoder->setPositionByWallClockTime(start_, 0.0f, true);
        }
    }));
    for (int c = 1; c < 4; ++c) {
        ASSERT_TRUE(moveChannel(c));
        WaitForRefresh(refresh);
        EXPECT_EQ(decoder->getAudioDecoderGroup()->getDecoderCount(), c + 1);
    }
    // The feeder goes on with every channel.
    const int seen = roundsDecoded.load();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
    while ((widestRound.load() < 4 || roundsDecoded.load() < seen + 10) && std::chrono::steady_clock::now() < deadline)
        refresh.waitForPassCount(refresh.getPassCount() + 1, kDeadlineMs);
    stop = true;
    feeder.Join();
    refresh.stop();
    EXPECT_EQ(widestRound.load(), 4u);
    EXPECT_GE(roundsDecoded.load(), seen + 10);
}

}  // namespace
