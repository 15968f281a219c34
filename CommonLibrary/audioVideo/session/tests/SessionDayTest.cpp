// A day recorded by the recorder's engine (four channels and the mix, video,
// two recordings with a gap) opened as a session and decoded in step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "CommonLibrary/audioVideo/session/KelVorakSession.h"
#include "CommonLibrary/audioVideo/hxv/tests/HxvTestFiles.h"
#include "CommonLibrary/audioVideo/tests/EngineChannelFile.h"
#include "tools/testsupport/temp_dir.h"

namespace {

constexpr double kT0 = 1713809130.0;  // 2024-04-22 18:05:30 UTC
constexpr double kSeconds = 6.0;
constexpr double kSecondStart = kT0 + 16.0;  // a gap of 10 s
constexpr int kChannels = 4;
// LAME's encoder delay and the decoder's, 576 + 529 samples at 16 kHz.
constexpr double kCodecDelay = 1105 / 16000.0;

class SessionDayTest : public testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        rec_ = dir_.file("Hearing 7/Recordings");
        mediatest::EngineRecording recording(rec_ + "/", "Hearing 7", kChannels, true);
        for (double start : {kT0, kSecondStart}) {
            ASSERT_TRUE(recording.Start(start));
            ASSERT_TRUE(recording.Append(kSeconds));
            ASSERT_TRUE(recording.Stop());
            audio_.push_back(recording.Paths());
            const RecordedVideo video = WriteRecorderVideo(rec_, start, 10.0, static_cast<int>(kSeconds * 10),
                                                           [](int i) { return PlainJpeg(64, 48, i * 3); }, "Hearing 7");
            videoPaths_.push_back(video.path);
            frameTimes_.insert(frameTimes_.end(), video.times.begin(), video.times.end());
        }
    }
    testsupport::TempDir dir_;
    std::string rec_;
    std::vector<std::vector<std::string>> audio_;  // per recording: channels, then the mix
    std::vector<std::string> videoPaths_;
    std::vector<double> frameTimes_;
};

TEST_F(SessionDayTest, OpensWithItsChannelsAndFiles) {
    KelVorakSession session(KelVorakSession::recordingsPathOf(dir_.path(), "Hearing 7"), "Hearing 7", 2024, 4, 22);
    ASSERT_TRUE(session.enumerateMediaFiles());
    ASSERT_EQ(session.getChannelCount(), static_cast<unsigned>(kChannels));
    for (unsigned c = 0; c < kChannels; ++c) {
        std::vector<std::string> files = session.getAudioFiles(c);
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, (std::vector<std::string>{audio_[0][c], audio_[1][c]})) << "channel " << c;
    }
    std::vector<std::string> video = session.getVideoFiles();
    std::sort(video.begin(), video.end());
    EXPECT_EQ(video, videoPaths_);
    // Another day and another location hold nothing.
    KelVorakSession otherDay(rec_, "Hearing 7", 2024, 4, 23);
    otherDay.enumerateMediaFiles();
    EXPECT_EQ(otherDay.getChannelCount(), 0u);
    KelVorakSession otherPlace(rec_, "Hearing", 2024, 4, 22);
    otherPlace.enumerateMediaFiles();
    EXPECT_EQ(otherPlace.getChannelCount(), 0u);
    EXPECT_TRUE(otherPlace.getVideoFiles().empty());
}

TEST_F(SessionDayTest, DecodesAllChannelsInStepWithTheFramesAtTheirTimes) {
    KelVorakSession session(rec_, "Hearing 7", 2024, 4, 22);
    std::unique_ptr<InterleavedAudioVideoDecoder> decoder(
        session.createInterleavedDecoder(KelVorakSession::kPlayerChunkSeconds));
    ASSERT_NE(decoder, nullptr);
    ASSERT_EQ(decoder->getAudioDecoderGroup()->getDecoderCount(), kChannels);
    ASSERT_TRUE(decoder->setPositionByWallClockTime(kT0 - 5, AudioDecoder::kMoveForwardIntoNextFile, false));

    double audioSeconds = 0;
    double previousEnd = 0;
    int headSteps = 0;
    std::vector<double> frames;
    for (int call = 0; call < 1000; ++call) {
        std::list<std::list<DecodedAudioChunk*>*> rounds;
        std::list<VideoSegmentFrame*> got;
        const bool any = decoder->getNextDecodedChunksAndFrames(call == 0 ? 5 : 1, &rounds, &got, false);
        double firstAudio = -1, audioEnd = -1;
        for (std::list<DecodedAudioChunk*>* round : rounds) {
            ASSERT_EQ(round->size(), static_cast<size_t>(kChannels));
            DecodedAudioChunk* c0 = round->front();
            ASSERT_NE(c0, nullptr);
            // Within a recording chunks join up, but for one step back at
            // the file's head: its first chunk is dated from the file's name
            // (the recording's start) and holds audio from the codec's delay
            // earlier, which the first stamp then dates.
            const double step = c0->getEpochTime() - previousEnd;
            if (step < 1.0) {
                const bool joined = std::fabs(step) < 0.002;
                const bool headStep = std::fabs(step + kCodecDelay) < 0.002;
                EXPECT_TRUE(joined || headStep) << "step of " << step << " s at " << c0->getEpochTime() - kT0;
                if (headStep) ++headSteps;
            }
            previousEnd = c0->getEpochTime() + c0->getDuration();
            if (firstAudio < 0) firstAudio = c0->getEpochTime();
            audioEnd = c0->getEpochTime() + c0->getDuration();
            audioSeconds += c0->getDuration();
            // Every channel carries the same recorded signal: in step, the
            // decoded samples are the same.
            for (DecodedAudioChunk* chunk : *round) {
                ASSERT_NE(chunk, nullptr);
                ASSERT_EQ(chunk->getBytesUsed(), c0->getBytesUsed());
                EXPECT_EQ(std::memcmp(chunk->getBuffer(), c0->getBuffer(), c0->getBytesUsed()), 0)
                    << "a channel is out of step at " << c0->getEpochTime() - kT0;
            }
        }
        for (auto it = got.begin(); it != got.end(); ++it) {
            const double t = (*it)->getEpochTime();
            frames.push_back(t);
            if (any) {
                EXPECT_GE(t, firstAudio - 2.0);
                if (std::next(it) != got.end()) {
                    EXPECT_LE(t, audioEnd);
                }
            }
            delete *it;
        }
        DeleteDecodedChunkRounds(&rounds);
        if (!any && got.empty()) break;
    }
    EXPECT_EQ(headSteps, 2);  // one per recording
    EXPECT_NEAR(audioSeconds, 2 * kSeconds, 0.2);
    EXPECT_EQ(frames, frameTimes_);  // every frame once, in time order
    EXPECT_EQ(decoder->getAutoSeekAttempts(), 0u);
}

}  // namespace
