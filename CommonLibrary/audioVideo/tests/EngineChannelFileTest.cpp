// Channel files written by the recorder's engine, read back by the media library.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "CommonLibrary/audioVideo/KelVorakMp3CompressedAudioFile.h"
#include "CommonLibrary/audioVideo/tests/EngineChannelFile.h"
#include "recorder/engine/tests/Mp3TestSupport.h"
#include "tools/testsupport/temp_dir.h"

namespace {

// 2024-04-22 18:05:30.250 UTC
constexpr double kStart = 1713809130.25;
constexpr double kFrame = 0.036;  // 576 samples at 16 kHz

class EngineFileTest : public testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
    std::string Make(double seconds, int quality) {
        const std::string path =
            mediatest::MakeEngineChannelFile(dir_.path() + "/Hearing7/Recordings/", "Hearing7", kStart, seconds, quality);
        EXPECT_FALSE(path.empty());
        bytes_ = testsupport::ReadWholeFile(path);
        std::string problem;
        EXPECT_TRUE(mp3test::CheckFrames(bytes_, &engineStamps_, &problem)) << problem;
        return path;
    }
    // Reads the whole file in chunks of framesPerChunk frames and checks each
    // chunk's bytes and time against the file and the engine's stamps.
    void ReadAndCheckTimes(KelVorakMp3CompressedAudioFile& file, int framesPerChunk) {
        size_t nextStamp = 0;
        double lastStamp = -1.0;
        size_t lastStampFrame = 0;
        size_t frame = 0;
        double worstDrift = 0.0;
        for (;;) {
            EncodedAudioChunk* raw = nullptr;
            bool eof = false;
            if (!file.getNextEncodedChunk(&raw, &eof, static_cast<float>(framesPerChunk * kFrame))) break;
            std::unique_ptr<EncodedAudioChunk> chunk(raw);
            const size_t frames = chunk->getBytesUsed() / 144;
            ASSERT_EQ(0, bytes_.compare(frame * 144, chunk->getBytesUsed(),
                                        reinterpret_cast<const char*>(chunk->getBuffer()), chunk->getBytesUsed()));
            // A stamp inside this chunk: where the engine put it, with its value.
            double expected;
            if (nextStamp < engineStamps_.size() && engineStamps_[nextStamp].frameOffset < (frame + frames) * 144) {
                const auto& stamp = engineStamps_[nextStamp++];
                ASSERT_EQ(file.getStampFrameOffset(), stamp.frameOffset);
                ASSERT_EQ(file.getLastStampTime(), stamp.time);
                lastStamp = stamp.time;
                lastStampFrame = stamp.frameOffset / 144;
                expected = stamp.time - static_cast<double>(lastStampFrame - frame) * kFrame;
            } else if (lastStamp < 0) {
                expected = kStart + static_cast<double>(frame) * kFrame;
            } else {
                expected = lastStamp + (static_cast<double>(frame) - static_cast<double>(lastStampFrame)) * kFrame;
            }
            ASSERT_NEAR(chunk->getEpochTime(), expected, 1e-5) << "frame " << frame;
            // From the first stamp on a chunk's time is when its first decoded
            // sample was captured: frame k decodes to the input from k × 576
            // samples on, less LAME's and the decoder's delay (576 + 529).
            if (lastStamp >= 0) {
                const double captured = kStart + (static_cast<double>(frame) * 576 - 1105) / 16000.0;
                worstDrift = std::max(worstDrift, std::fabs(chunk->getEpochTime() - captured));
            }
            frame += frames;
        }
        EXPECT_EQ(frame * 144, bytes_.size()) << "every frame was delivered";
        EXPECT_EQ(nextStamp, engineStamps_.size()) << "every stamp was found";
        // The stamps follow the clock the blocks were pushed with.
        EXPECT_LT(worstDrift, 0.001);
        RecordProperty("worst_drift_seconds", std::to_string(worstDrift));
    }
    // Positions by time and checks the frame reached by reading it.
    void CheckPositioning(KelVorakMp3CompressedAudioFile& file) {
        const size_t frames = bytes_.size() / 144;
        struct Case {
            double time;
            bool ok;
            size_t frame;
        };
        const Case cases[] = {
            {kStart, true, 0},
            {kStart + 0.01, true, 0},
            {kStart + (frames / 3) * kFrame, true, frames / 3},
            {kStart + (frames / 2) * kFrame + 0.02, true, frames / 2},
            {kStart + (frames - 1) * kFrame + 0.001, true, frames - 1},
            {kStart + frames * kFrame + 1.0, false, 0},
            {kStart - 0.5, false, 0},
        };
        for (const Case& c : cases) {
            double actual = 0;
            ASSERT_EQ(file.setPositionByEpochTime(c.time, 0.036f, &actual), c.ok) << c.time - kStart;
            if (!c.ok) continue;
            EXPECT_EQ(file.getMpegFile().getCurrentByteOffset(), c.frame * 144) << c.time - kStart;
            EXPECT_NEAR(actual, kStart + c.frame * kFrame, 2e-3);
            EncodedAudioChunk* raw = nullptr;
            bool eof = false;
            ASSERT_TRUE(file.getNextEncodedChunk(&raw, &eof, 0.036f));
            std::unique_ptr<EncodedAudioChunk> chunk(raw);
            EXPECT_EQ(0, bytes_.compare(c.frame * 144, 144, reinterpret_cast<const char*>(chunk->getBuffer()), 144));
        }
        // By byte: a second reader follows the first one's position exactly.
        KelVorakMp3CompressedAudioFile follower(file.getPath(), true);
        double actual = 0;
        ASSERT_TRUE(file.setPositionByEpochTime(kStart + (frames / 3) * kFrame, 0.036f, &actual));
        EXPECT_EQ(file.getMpegFile().getCurrentByteOffset(), (frames / 3) * 144) << "leader";
        ASSERT_TRUE(follower.syncPositionWith(&file));
        EXPECT_EQ(follower.getMpegFile().getCurrentByteOffset(), (frames / 3) * 144);
    }

    testsupport::TempDir dir_;
    std::string bytes_;
    std::vector<mp3test::Stamp> engineStamps_;
};

struct Parts {
    std::string first, second;
    std::string* current = nullptr;
};

bool Collect(void* context, double, const char* data, unsigned length, const std::string* path, bool finished) {
    auto* parts = static_cast<Parts*>(context);
    if (!finished) (path->find("first") != std::string::npos ? parts->first : parts->second).append(data, length);
    return true;
}

// Splits at a table of times; the two parts hold every frame once.
void CheckSplits(KelVorakMp3CompressedAudioFile& file, const std::string& bytes) {
    const size_t frames = bytes.size() / 144;
    const double times[] = {kStart, kStart + (frames / 2) * kFrame + 0.01, kStart + (frames - 1) * kFrame};
    for (double time : times) {
        Parts parts;
        double actual = 0;
        ASSERT_TRUE(file.copyAndSplitAtOffset(time, &actual, "first", "second", 0.036f, &Collect, &parts,
                                              kSplitAllParts, false))
            << file.getLastErrorText();
        EXPECT_EQ(parts.first.size() % 144, 0u);
        EXPECT_EQ(parts.first + parts.second, bytes) << time - kStart;
    }
    // At the end the file reports (its start plus its duration, as a range
    // starting where the file ends gives it): everything before, nothing after.
    Parts atEnd;
    ASSERT_TRUE(file.copyAndSplitAtOffset(file.getEndTime(), nullptr, "first", "second", 0.036f, &Collect, &atEnd,
                                          kSplitAllParts, false))
        << file.getLastErrorText();
    EXPECT_EQ(atEnd.first.size(), bytes.size());
    EXPECT_TRUE(atEnd.first == bytes);
    EXPECT_TRUE(atEnd.second.empty());
    double actual = -1;
    EXPECT_FALSE(file.copyAndSplitAtOffset(kStart + frames * kFrame + 5, &actual, "first", "second", 0.036f, &Collect,
                                           nullptr, kSplitAllParts, false));
    EXPECT_EQ(actual, -1);
    EXPECT_EQ(file.getLastErrorText(), "Split point(s) not in this file.");
}

TEST_F(EngineFileTest, TenSecondsReadBackFrameByFrame) {
    const std::string path = Make(10.0, 3);
    ASSERT_GE(engineStamps_.size(), 4u);
    KelVorakMp3CompressedAudioFile file(path, true);
    EXPECT_TRUE(file.isValidFileName(path));
    EXPECT_NEAR(file.getStartTime(), kStart, 1e-6);
    EXPECT_EQ(file.getChannel(), 102);
    EXPECT_EQ(file.getFrameSizeInBytes(), 144u);
    EXPECT_NEAR(file.getDuration(), bytes_.size() / 144 * kFrame, 1e-3);
    ReadAndCheckTimes(file, 1);
    CheckPositioning(file);
    CheckSplits(file, bytes_);
}

TEST_F(EngineFileTest, TwoHoursReadBackInChunks) {
    const std::string path = Make(7200.0, 9);
    EXPECT_GE(bytes_.size(), 7200u * 4000);
    EXPECT_GE(engineStamps_.size(), 3000u);
    KelVorakMp3CompressedAudioFile file(path, true);
    ReadAndCheckTimes(file, 4);
    CheckPositioning(file);
    CheckSplits(file, bytes_);
}

}  // namespace
