// The decoder group over channel files written by the recorder's engine.
#include "CommonLibrary/audioVideo/session/AudioDecoderGroup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "CommonLibrary/audioVideo/KelVorakMp3CompressedAudioFile.h"
#include "CommonLibrary/audioVideo/MpegAudioCompressor.h"
#include "CommonLibrary/audioVideo/tests/EngineChannelFile.h"
#include "tools/testsupport/temp_dir.h"

namespace {

constexpr double kT0 = 1713809130.0;  // 2024-04-22 18:05:30 UTC

AudioDecoder* NewDecoder() { return new AudioDecoder(new MpegAudioCompressor(16000, 16000, 32, 7), 0.144f); }

class AudioDecoderGroupTest : public testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
    // A 4-second engine file starting at start; each call makes its own file.
    std::string File(double start) {
        const std::string path = mediatest::MakeEngineChannelFile(dir_.path() + "/R/Recordings/", "R", start, 4.0, 7);
        EXPECT_FALSE(path.empty());
        return path;
    }
    testsupport::TempDir dir_;
};

TEST_F(AudioDecoderGroupTest, EmptyGroupAndChannelsThatDoNotExist) {
    AudioDecoderGroup group;
    bool any = false, all = false;
    std::unique_ptr<std::list<DecodedAudioChunk*>> round(group.getNextDecodedChunks(&any, &all, true));
    ASSERT_NE(round, nullptr);
    EXPECT_TRUE(round->empty());
    EXPECT_TRUE(all);
    EXPECT_FALSE(any);
    EXPECT_EQ(group.totalPlayTimeIs(), 0.0);
    EXPECT_EQ(group.getDecoder(0), nullptr);
    EXPECT_EQ(group.getDecoder(-1), nullptr);
    EXPECT_FALSE(group.fileNameIsInDecoder(0, "x"));
    std::list<TimeBlock> blocks;
    EXPECT_EQ(group.getAvailableTimeBlocks(0, &blocks, true), 0);
    // The file is the group's in every case (a leak would fail the run).
    EXPECT_FALSE(group.addFileToDecoder(3, new KelVorakMp3CompressedAudioFile(dir_.file("R~1~0~0~102.mp3"), true)));
}

TEST_F(AudioDecoderGroupTest, ChannelsFollowChannelZeroOrGiveNothing) {
    // Channel 1 starts 0.5 s after channel 0 (followed), channel 2 1.5 s after
    // (not followed: it gives nothing rather than audio of another time),
    // channel 3 has no file at all.
    AudioDecoderGroup group;
    const double offsets[] = {0.0, 0.5, 1.5};
    for (double offset : offsets) {
        group.addDecoder(NewDecoder());
        const int channel = group.getDecoderCount() - 1;
        const std::string path = File(kT0 + offset);
        ASSERT_TRUE(group.addFileToDecoder(channel, new KelVorakMp3CompressedAudioFile(path, true)));
        EXPECT_TRUE(group.fileNameIsInDecoder(channel, path));
        EXPECT_FALSE(group.addFileToDecoder(channel, new KelVorakMp3CompressedAudioFile(path, true)));
    }
    group.addDecoder(NewDecoder());
    // Every channel is positioned; channels 2 and 3 have nothing at that time.
    EXPECT_FALSE(group.setPositionByWallClockTime(kT0 + 0.6, 0.0f));
    ASSERT_TRUE(group.getDecoder(0)->setPositionByWallClockTime(kT0 + 1.0, 0.0f));

    int rounds = 0;
    for (; rounds < 10; ++rounds) {
        bool any = false, all = false;
        std::unique_ptr<std::list<DecodedAudioChunk*>, void (*)(std::list<DecodedAudioChunk*>*)> round(
            group.getNextDecodedChunks(&any, &all, true), &DeleteDecodedChunkList);
        ASSERT_EQ(round->size(), 4u);
        auto at = round->begin();
        DecodedAudioChunk* c0 = *at++;
        DecodedAudioChunk* c1 = *at++;
        DecodedAudioChunk* c2 = *at++;
        DecodedAudioChunk* c3 = *at;
        if (!c0) continue;  // the codec's first rounds may be primed only
        ASSERT_NE(c1, nullptr);
        // Channel 1 stands at channel 0's byte position in its own file.
        EXPECT_EQ(group.getDecoder(1)->getCurrentFile()->getCurrentTimeOffset(),
                  group.getDecoder(0)->getCurrentFile()->getCurrentTimeOffset());
        EXPECT_NEAR(group.getDecoder(1)->getCurrentFile()->getStartTime(), kT0 + 0.5, 1e-3);
        EXPECT_EQ(c2, nullptr);
        EXPECT_EQ(c3, nullptr);
        EXPECT_TRUE(any);  // channels 2 and 3 have nothing at that time
        EXPECT_FALSE(all);
    }
    // Channel 0's 4-s file: the codec's lead and up to a frame of the
    // silence that ends a recording.
    EXPECT_GE(group.totalPlayTimeIs(), 4.0 + 1105 / 16000.0 - 0.001);
    EXPECT_LE(group.totalPlayTimeIs(), 4.0 + 1105 / 16000.0 + 0.036 + 0.001);
}

TEST_F(AudioDecoderGroupTest, AChannelTooShortForChannelZerosPositionGivesNothing) {
    AudioDecoderGroup group;
    group.addDecoder(NewDecoder());
    group.addDecoder(NewDecoder());
    ASSERT_TRUE(group.addFileToDecoder(0, new KelVorakMp3CompressedAudioFile(File(kT0), true)));
    // Channel 1's first recording was cut after 1 s; its second follows.
    const std::string shortPath = mediatest::MakeEngineChannelFile(dir_.path() + "/S/Recordings/", "S", kT0, 1.0, 7);
    ASSERT_TRUE(group.addFileToDecoder(1, new KelVorakMp3CompressedAudioFile(shortPath, true)));
    ASSERT_TRUE(group.addFileToDecoder(1, new KelVorakMp3CompressedAudioFile(File(kT0 + 10), true)));
    ASSERT_TRUE(group.getDecoder(0)->setPositionByWallClockTime(kT0 + 2.0, 0.0f));
    for (int r = 0; r < 8; ++r) {
        bool any = false, all = false;
        std::list<DecodedAudioChunk*>* round = group.getNextDecodedChunks(&any, &all, true);
        ASSERT_EQ(round->size(), 2u);
        EXPECT_EQ(round->back(), nullptr) << "channel 1 gave audio of its next recording in round " << r;
        DeleteDecodedChunkList(round);
    }
}

TEST_F(AudioDecoderGroupTest, ChannelsThatRunPastChannelZerosEndReadOnToTheirOwnEnd) {
    // Channel 0 holds 1 s, channel 1 the same recording's 4 s: once channel 0
    // has ended, channel 1 gives the rest of its audio, once, and then the
    // group ends (channel 1 was not put back to channel 0's end each round).
    AudioDecoderGroup group;
    group.addDecoder(NewDecoder());
    group.addDecoder(NewDecoder());
    const std::string shortPath = mediatest::MakeEngineChannelFile(dir_.path() + "/S/Recordings/", "S", kT0, 1.0, 7);
    ASSERT_TRUE(group.addFileToDecoder(0, new KelVorakMp3CompressedAudioFile(shortPath, true)));
    ASSERT_TRUE(group.addFileToDecoder(1, new KelVorakMp3CompressedAudioFile(File(kT0), true)));
    double seconds[2] = {0, 0};
    bool all = false;
    int rounds = 0;
    for (; rounds < 200 && !all; ++rounds) {
        bool any = false;
        std::list<DecodedAudioChunk*>* round = group.getNextDecodedChunks(&any, &all, true);
        if (round->front()) seconds[0] += round->front()->getDuration();
        if (round->back()) seconds[1] += round->back()->getDuration();
        DeleteDecodedChunkList(round);
    }
    EXPECT_TRUE(all) << "still going after " << rounds << " rounds";
    EXPECT_NEAR(seconds[0], 1.0, 0.3);
    EXPECT_NEAR(seconds[1], 4.0, 0.3);
}

}  // namespace
