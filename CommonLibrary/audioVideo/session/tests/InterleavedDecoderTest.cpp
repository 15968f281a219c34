// The interleaved decoder: one engine-written channel and a recorder-written
// video file whose frames lie ahead of, behind or beside the audio.
#include "CommonLibrary/audioVideo/session/InterleavedAudioVideoDecoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "CommonLibrary/audioVideo/AvDebugLogger.h"
#include "CommonLibrary/audioVideo/KelVorakMp3CompressedAudioFile.h"
#include "CommonLibrary/audioVideo/MpegAudioCompressor.h"
#include "CommonLibrary/audioVideo/hxv/HxvCompressedVideoFile.h"
#include "CommonLibrary/audioVideo/hxv/tests/HxvTestFiles.h"
#include "CommonLibrary/audioVideo/session/tests/DebugLogText.h"
#include "CommonLibrary/audioVideo/tests/EngineChannelFile.h"
#include "tools/testsupport/temp_dir.h"

namespace {

constexpr double kT0 = 1713809130.0;  // 2024-04-22 18:05:30 UTC

// Owns the frames a call hands out, so they are freed even when an ASSERT leaves the test early.
struct Frames {
    std::list<VideoSegmentFrame*> list;
    ~Frames() {
        for (VideoSegmentFrame* f : list) delete f;
    }
};
// Does the same for decoded audio: the outer list holds rounds, and each round holds one entry per
// channel.
struct Rounds {
    std::list<std::list<DecodedAudioChunk*>*> list;
    ~Rounds() { DeleteDecodedChunkRounds(&list); }
};

// Builds a small recording on disk for each test and decodes it through the interleaved decoder.
// The audio starts at kT0, and each test picks a video start relative to it. Positioning the audio
// alone, or both together, sets the gap the decoder then meets, and the auto-seek counters show
// whether it moved the video by itself.
class InterleavedDecoderTest : public testing::Test {
protected:
    void SetUp() override {
        // tzset makes the C library take up the new TZ, so local-time conversions in this process
        // give UTC whatever the machine's zone.
        setenv("TZ", "UTC", 1);
        tzset();
        audioPath_ = mediatest::MakeEngineChannelFile(dir_.path() + "/R/Recordings/", "R", kT0, 10.0, 7);
        // A fatal failure in SetUp keeps the test body from running without a channel file.
        ASSERT_FALSE(audioPath_.empty());
    }
    // A decoder over the channel and, when videoStart is given, 12 s of video
    // at 10 frames per second from there.
    std::unique_ptr<InterleavedAudioVideoDecoder> Make(bool withChannel, double videoStart) {
        auto* group = new AudioDecoderGroup();
        // Without a channel the group stays empty, which is the video-only case.
        if (withChannel) {
            group->addDecoder(new AudioDecoder(new MpegAudioCompressor(16000, 16000, 32, 7), 0.144f));
            group->addFileToDecoder(0, new KelVorakMp3CompressedAudioFile(audioPath_, true));
        }
        auto* video = new VideoDecoder();
        // 120 frames at 10 per second lie 0.1 s apart, the last at videoStart + 11.9 s.
        const RecordedVideo written = WriteRecorderVideo(dir_.path() + "/R/Recordings", videoStart, 10.0, 120,
                                                         [](int i) { return PlainJpeg(32, 24, i); }, "R");
        video->addFileToDecodeList(new HxvCompressedVideoFile(written.path.c_str()));
        // The 2.0 is the lead in seconds: video 1.5 s behind the audio is played through, while 3
        // s or 6 s behind brings on a seek.
        return std::make_unique<InterleavedAudioVideoDecoder>(group, video, 2.0f);
    }
    // Ends logging as well as reading it, so call it after the last decoding whose messages
    // matter.
    std::string LogText() { return mediatest::FinishedDebugLog(dir_.file("avlog.txt")); }
    testsupport::TempDir dir_;
    std::string audioPath_;
};

TEST_F(InterleavedDecoderTest, VideoFarBehindIsPositionedAgainOnceAndLogged) {
    // The name is passed without an extension; LogText reads the same log as avlog.txt.
    ASSERT_TRUE(AvDebugLogger::getInstance()->enableLoggingToFile(dir_.file("avlog"), 0));
    auto decoder = Make(true, kT0 - 3.0);
    // The audio alone is positioned: the video stays at its start, 3 s behind.
    ASSERT_TRUE(decoder->setPositionByWallClockTime(kT0, 0.0f, true));
    Rounds audio;
    Frames frames;
    ASSERT_TRUE(decoder->getNextDecodedChunksAndFrames(5, &audio.list, &frames.list, false));
    EXPECT_EQ(decoder->getAutoSeekAttempts(), 1u);
    EXPECT_EQ(decoder->getAutoSeekSuccesses(), 1u);
    ASSERT_FALSE(frames.list.empty());
    // Frames fall on tenths of a second, so the bound admits the one at kT0 - 1.0 but not the one
    // at kT0 - 1.1. Without the seek the first would be at kT0 - 3.0.
    EXPECT_GT(frames.list.front()->getEpochTime(), kT0 - 1.05);
    EXPECT_NE(LogText().find("Performed auto-seek. frameTimeStamp=" ), std::string::npos);
}

TEST_F(InterleavedDecoderTest, FramesWithinTheLeadComeInterleavedWithoutASeek) {
    auto decoder = Make(true, kT0 - 1.5);
    ASSERT_TRUE(decoder->setPositionByWallClockTime(kT0, 0.0f, true));
    double previousEnd = 0;
    bool first = true;
    for (int call = 0; call < 20; ++call) {
        Rounds audio;
        Frames frames;
        ASSERT_TRUE(decoder->getNextDecodedChunksAndFrames(call == 0 ? 5 : 1, &audio.list, &frames.list, false));
        // Channel 0's chunk of the newest round; its end is how far the audio has been handed out.
        const DecodedAudioChunk* last = audio.list.back()->front();
        const double audioEnd = last->getEpochTime() + last->getDuration();
        if (first) {
            ASSERT_FALSE(frames.list.empty());
            EXPECT_NEAR(frames.list.front()->getEpochTime(), kT0 - 1.5, 1e-6);
            first = false;
        }
        // Every frame lies within the audio handed out so far but the last,
        // the first past it, which is shown last.
        for (auto it = frames.list.begin(); it != frames.list.end(); ++it) {
            // A call that gives no frames passes here unchecked, as the loop then has nothing to
            // visit.
            const bool isLast = std::next(it) == frames.list.end();
            if (isLast) {
                EXPECT_GT((*it)->getEpochTime(), audioEnd);
            } else {
                EXPECT_LE((*it)->getEpochTime(), audioEnd);
            }
        }
        previousEnd = audioEnd;
    }
    // Shows the calls really moved on: 5 + 19 rounds of 0.144 s come to about 3.4 s of audio.
    EXPECT_GT(previousEnd, kT0 + 1.0);
    EXPECT_EQ(decoder->getAutoSeekAttempts(), 0u);
}

TEST_F(InterleavedDecoderTest, AudioOnlyLeavesTheVideoWhereItWas) {
    auto decoder = Make(true, kT0 - 1.0);
    ASSERT_TRUE(decoder->setPositionByWallClockTime(kT0 + 5.0, 0.0f, true));
    {
        Rounds audio;
        Frames frames;
        // The final true asks for audio alone, so no frame is taken from the video.
        ASSERT_TRUE(decoder->getNextDecodedChunksAndFrames(5, &audio.list, &frames.list, true));
        EXPECT_TRUE(frames.list.empty());
    }
    // The video is still at its first frame: 6 s behind, so it is positioned now.
    Rounds audio;
    Frames frames;
    ASSERT_TRUE(decoder->getNextDecodedChunksAndFrames(1, &audio.list, &frames.list, false));
    EXPECT_EQ(decoder->getAutoSeekAttempts(), 1u);
}

TEST_F(InterleavedDecoderTest, PositioningMovesTheVideoWithTheAudio) {
    auto decoder = Make(true, kT0 - 1.0);
    // The final false moves the video too; with true it would stay at kT0 - 1.0, 5 s behind, and
    // need a seek.
    ASSERT_TRUE(decoder->setPositionByWallClockTime(kT0 + 4.0, AudioDecoder::kMoveForwardIntoNextFile, false));
    Rounds audio;
    Frames frames;
    ASSERT_TRUE(decoder->getNextDecodedChunksAndFrames(5, &audio.list, &frames.list, false));
    ASSERT_FALSE(frames.list.empty());
    // The tolerance is wider than the 0.1 s between frames, so a neighbouring frame also passes.
    EXPECT_NEAR(frames.list.front()->getEpochTime(), kT0 + 4.0, 0.15);
    EXPECT_EQ(decoder->getAutoSeekAttempts(), 0u);
}

TEST_F(InterleavedDecoderTest, WithoutAudioTheVideoGoesOnFrameByFrameUnseeked) {
    ASSERT_TRUE(AvDebugLogger::getInstance()->enableLoggingToFile(dir_.file("avlog"), 0));
    auto decoder = Make(false, kT0);
    double previous = 0;
    for (int call = 0; call < 5; ++call) {
        Rounds audio;
        Frames frames;
        // False here means no audio came, not that the video has ended: a frame is still handed
        // out.
        EXPECT_FALSE(decoder->getNextDecodedChunksAndFrames(5, &audio.list, &frames.list, false));
        EXPECT_TRUE(audio.list.empty());
        // One frame per call, though five rounds are asked for: with no audio there is no time to
        // fill up to.
        ASSERT_EQ(frames.list.size(), 1u);
        EXPECT_GT(frames.list.front()->getEpochTime(), previous);
        previous = frames.list.front()->getEpochTime();
    }
    EXPECT_EQ(decoder->getAutoSeekAttempts(), 0u);
    EXPECT_EQ(LogText().find("AUTO-SEEK FAILED"), std::string::npos);
}

}  // namespace
