/*
 * Feeds mixed audio chunks and tiny video frames to an AudioVideoCorrelator and checks the pieces
 * that come out. The usual chunk of 2304 samples at 16000 per second lasts 0.144 s, and pieces
 * last 0.03 s, or 480 samples, so pieces regularly run over a chunk boundary. The first audio
 * chunk fixes the queue and piece sizes, so it must be added before they are read. Other tests
 * cover frame matching, a full queue with and without waiting, clearing, and a feeder and taker on
 * separate threads.
 */
#include "CommonLibrary/audioVideo/AudioVideoCorrelator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "CommonLibrary/audioVideo/RgbImage.h"

namespace {

constexpr double kStart = 1713809130.0;
constexpr uint32_t kChunkSamples = 2304;

// A mixed chunk whose sample i is base + i, with one component per level.
MixedDecodedAudioChunk* Mixed(double start, int16_t base, uint32_t id, std::vector<int16_t> componentValues = {}) {
    auto* chunk = new MixedDecodedAudioChunk(kChunkSamples, 16000, 2, "PCM", start);
    chunk->allocateBuffer(true);
    auto* samples = reinterpret_cast<int16_t*>(chunk->getBuffer());
    for (uint32_t i = 0; i < kChunkSamples; ++i) samples[i] = static_cast<int16_t>(base + static_cast<int>(i));
    chunk->getTransactionId()->setNumber(id);
    for (int16_t value : componentValues) {
        auto* component = new DecodedAudioChunk(2, 16000, 2, "PCM", start, false, 0, 0);
        component->allocateBuffer(true);
        auto* c = reinterpret_cast<int16_t*>(component->getBuffer());
        c[0] = value;
        c[1] = static_cast<int16_t>(-value);
        chunk->addComponent(component);
    }
    return chunk;
}

VideoSegmentFrame* Frame(double time) { return new VideoSegmentFrame(new RgbImage(2, 2), time, 0); }

// Asks without waiting, so null means that no whole piece is ready. The returned pointer owns the
// piece and deletes it when it goes out of scope.
std::unique_ptr<AudioChunkWithCorrelatedVideoFrame> Next(AudioVideoCorrelator& correlator) {
    AudioChunkWithCorrelatedVideoFrame* out = nullptr;
    if (!correlator.getNextCorrelatedChunk(&out, false)) return nullptr;
    return std::unique_ptr<AudioChunkWithCorrelatedVideoFrame>(out);
}

int16_t FirstSample(const AudioChunkWithCorrelatedVideoFrame& pair) {
    int16_t value;
    std::memcpy(&value, pair.getAudioChunk()->getBuffer(), 2);
    return value;
}

// GoogleTest builds a new fixture object for each test, so every test starts with empty queues and
// sizes not yet fixed. A failed initialize in SetUp keeps the test body from running.
class AudioVideoCorrelatorTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(correlator_.initialize()); }
    AudioVideoCorrelator correlator_{90, 2, 0.03f, true, 0.0};
};

}  // namespace

TEST_F(AudioVideoCorrelatorTest, FirstChunkFixesTheSizes) {
    EXPECT_EQ(Next(correlator_), nullptr);
    ASSERT_TRUE(correlator_.addUncompressedAudioChunkToCorrelate(Mixed(kStart, 0, 1), false));
    // The expected sizes agree with the fixture's arguments: 0.03 * 16000 = 480 samples, while 2 /
    // 0.144 = 13.9 and 2 / 0.03 = 66.7, taken up to whole numbers, are 14 and 67.
    EXPECT_EQ(correlator_.getMaxQueuedAudioChunks(), 14u);
    EXPECT_EQ(correlator_.getSamplesPerOutputPiece(), 480u);
    EXPECT_EQ(correlator_.getMaxOutputUnits(), 67u);
}

TEST_F(AudioVideoCorrelatorTest, CutsChunksIntoPiecesAcrossChunkBoundaries) {
    ASSERT_TRUE(correlator_.addUncompressedAudioChunkToCorrelate(Mixed(kStart, 0, 1, {16384}), false));
    // 2304 samples hold four pieces of 480, starting at samples 0, 480, 960 and 1440.
    for (int piece = 0; piece < 4; ++piece) {
        auto pair = Next(correlator_);
        ASSERT_NE(pair, nullptr) << piece;
        EXPECT_EQ(pair->getAudioChunk()->getSampleCountPerChannel(), 480u);
        EXPECT_EQ(FirstSample(*pair), piece * 480);
        EXPECT_NEAR(pair->getAudioChunk()->getEpochTime(), kStart + piece * 0.03, 1e-6);
    }
    // 384 samples left: not a whole piece.
    EXPECT_EQ(Next(correlator_), nullptr);
    // This chunk starts exactly where the first ends, 2304 / 16000 = 0.144 s later. The next piece
    // takes the 384 samples left over, 1920 to 2303, and then 96 new ones, 10000 to 10095. Its
    // time comes from its first sample, but its transaction id and levels come from the later
    // chunk; the first chunk's 16384 would have read 0.5.
    ASSERT_TRUE(correlator_.addUncompressedAudioChunkToCorrelate(Mixed(kStart + 0.144, 10000, 2, {0}), false));
    auto spanning = Next(correlator_);
    ASSERT_NE(spanning, nullptr);
    EXPECT_NEAR(spanning->getAudioChunk()->getEpochTime(), kStart + 1920.0 / 16000.0, 1e-6);
    EXPECT_EQ(spanning->getAudioChunk()->getTransactionId()->getNumber(), 2u);
    auto* audio = reinterpret_cast<int16_t*>(spanning->getAudioChunk()->getBuffer());
    EXPECT_EQ(audio[0], 1920);
    EXPECT_EQ(audio[383], 2303);
    EXPECT_EQ(audio[384], 10000);
    EXPECT_EQ(audio[479], 10095);
    // The later chunk's per-channel levels, as level-only components.
    auto* mixed = dynamic_cast<MixedDecodedAudioChunk*>(spanning->getAudioChunk());
    ASSERT_NE(mixed, nullptr);
    ASSERT_EQ(mixed->getComponentCount(), 1);
    EXPECT_EQ(mixed->getPowerLevelForChannel(0), 0.0f);
}

// The first piece covers 0 to 0.03 s, so the frame at -0.01 is too old and the one at 0.01 fits.
// The second covers 0.03 to 0.06 s and gets the frame at 0.05. No frame is left for the third.
TEST_F(AudioVideoCorrelatorTest, AttachesTheFrameInsideThePieceAndDropsOlderOnes) {
    ASSERT_TRUE(correlator_.addVideoFrameToCorrelate(Frame(kStart - 0.01), false));
    ASSERT_TRUE(correlator_.addVideoFrameToCorrelate(Frame(kStart + 0.01), false));
    ASSERT_TRUE(correlator_.addVideoFrameToCorrelate(Frame(kStart + 0.05), false));
    ASSERT_TRUE(correlator_.addUncompressedAudioChunkToCorrelate(Mixed(kStart, 0, 1), false));
    auto first = Next(correlator_);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->getVideoFrame(), nullptr);
    EXPECT_DOUBLE_EQ(first->getVideoFrame()->getEpochTime(), kStart + 0.01);
    auto second = Next(correlator_);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second->getVideoFrame(), nullptr);
    EXPECT_DOUBLE_EQ(second->getVideoFrame()->getEpochTime(), kStart + 0.05);
    auto third = Next(correlator_);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->getVideoFrame(), nullptr);
}

// A frame whose time goes back below the waiting ones replaces them, so the frame at 0.01 reaches
// the first piece although it was added last.
TEST_F(AudioVideoCorrelatorTest, EarlierFrameFlushesTheWaitingFrames) {
    ASSERT_TRUE(correlator_.addVideoFrameToCorrelate(Frame(kStart + 5), false));
    ASSERT_TRUE(correlator_.addVideoFrameToCorrelate(Frame(kStart + 6), false));
    ASSERT_TRUE(correlator_.addVideoFrameToCorrelate(Frame(kStart + 0.01), false));
    ASSERT_TRUE(correlator_.addUncompressedAudioChunkToCorrelate(Mixed(kStart, 0, 1), false));
    auto first = Next(correlator_);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->getVideoFrame(), nullptr);
    EXPECT_DOUBLE_EQ(first->getVideoFrame()->getEpochTime(), kStart + 0.01);
    for (int i = 0; i < 3; ++i) {
        auto piece = Next(correlator_);
        ASSERT_NE(piece, nullptr);
        EXPECT_EQ(piece->getVideoFrame(), nullptr);
    }
}

TEST_F(AudioVideoCorrelatorTest, FullAudioQueueRefusesOrBlocks) {
    for (uint32_t i = 0; i < 14; ++i)
        ASSERT_TRUE(correlator_.addUncompressedAudioChunkToCorrelate(Mixed(kStart + i * 0.144, 0, i), false));
    EXPECT_FALSE(correlator_.addUncompressedAudioChunkToCorrelate(Mixed(kStart + 14 * 0.144, 0, 14), false));

    // The same chunk time is offered again, now with waiting allowed, so the call returns only
    // once the taker below has freed a slot. The result is read after join, when the feeder has
    // surely stored it.
    std::atomic<bool> added{false};
    std::thread feeder([&] {
        added = correlator_.addUncompressedAudioChunkToCorrelate(Mixed(kStart + 14 * 0.144, 0, 14), true);
    });
    // Four pieces use up the first chunk's samples; the fifth takes it out of
    // the queue, which frees a slot for the blocked feeder.
    for (int i = 0; i < 5; ++i) ASSERT_NE(Next(correlator_), nullptr);
    feeder.join();
    EXPECT_TRUE(added);
}

TEST_F(AudioVideoCorrelatorTest, ClearAllDropsEverythingButKeepsTheSizes) {
    for (uint32_t i = 0; i < 14; ++i)
        ASSERT_TRUE(correlator_.addUncompressedAudioChunkToCorrelate(Mixed(kStart + i * 0.144, 0, i), false));
    // Taking one piece leaves 1824 samples of the first chunk uncut. The clear must drop these
    // too, or the next piece would begin with sample value 480 instead of 7.
    ASSERT_NE(Next(correlator_), nullptr);
    ASSERT_TRUE(correlator_.addVideoFrameToCorrelate(Frame(kStart + 100), false));
    correlator_.clearAll();
    EXPECT_EQ(Next(correlator_), nullptr);
    // All 14 slots are free again, and new audio is cut from its own start.
    for (uint32_t i = 0; i < 14; ++i)
        ASSERT_TRUE(correlator_.addUncompressedAudioChunkToCorrelate(Mixed(kStart + 50 + i * 0.144, 7, 100 + i), false));
    auto piece = Next(correlator_);
    ASSERT_NE(piece, nullptr);
    EXPECT_EQ(FirstSample(*piece), 7);
    EXPECT_NEAR(piece->getAudioChunk()->getEpochTime(), kStart + 50, 1e-6);
    EXPECT_EQ(piece->getVideoFrame(), nullptr);
    EXPECT_EQ(correlator_.getSamplesPerOutputPiece(), 480u);
}

TEST_F(AudioVideoCorrelatorTest, AShorterChunkIsCutOnWithoutAGapALongerOneIsRefused) {
    ASSERT_TRUE(correlator_.addUncompressedAudioChunkToCorrelate(Mixed(kStart, 0, 1), false));
    // The first chunk's 2304 samples per channel are the upper limit, so a single sample more is
    // refused.
    auto* large = new MixedDecodedAudioChunk(kChunkSamples + 1, 16000, 2, "PCM", kStart + 0.144);
    large->allocateBuffer(true);
    EXPECT_FALSE(correlator_.addUncompressedAudioChunkToCorrelate(large, false));
    // A decoder's short chunk (three frames where four were asked for) is
    // audio like any other: 2304 + 1728 samples make 8 pieces of 480, the
    // fifth spanning both chunks.
    auto* small = new MixedDecodedAudioChunk(1728, 16000, 2, "PCM", kStart + 0.144);
    small->allocateBuffer(true);
    ASSERT_TRUE(correlator_.addUncompressedAudioChunkToCorrelate(small, false));
    // Eight pieces use 3840 of the 4032 samples and leave 192. Evenly spaced starts show that the
    // join between the chunks neither loses nor repeats audio.
    std::vector<double> starts;
    while (auto piece = Next(correlator_)) starts.push_back(piece->getAudioChunk()->getEpochTime());
    ASSERT_EQ(starts.size(), 8u);
    for (size_t i = 0; i < starts.size(); ++i) EXPECT_NEAR(starts[i], kStart + 0.03 * static_cast<double>(i), 1e-4) << i;
    // After a clear the count starts afresh.
    correlator_.clearAll();
    EXPECT_EQ(Next(correlator_), nullptr);
    ASSERT_TRUE(correlator_.addUncompressedAudioChunkToCorrelate(Mixed(kStart, 0, 1), false));
    // Had the 192 leftover samples survived the clear, 192 + 2304 = 2496 would yield a fifth
    // piece.
    for (int i = 0; i < 4; ++i) ASSERT_NE(Next(correlator_), nullptr);
    EXPECT_EQ(Next(correlator_), nullptr);
}

TEST_F(AudioVideoCorrelatorTest, TimeOffsetMovesTheAudio) {
    // The fixture's correlator has offset 0.0, so this test needs one of its own. The offset is
    // added to the audio time, and -2.5 moves the piece earlier.
    AudioVideoCorrelator shifted(90, 2, 0.03f, true, -2.5);
    ASSERT_TRUE(shifted.initialize());
    ASSERT_TRUE(shifted.addUncompressedAudioChunkToCorrelate(Mixed(kStart, 0, 1), false));
    auto piece = Next(shifted);
    ASSERT_NE(piece, nullptr);
    EXPECT_NEAR(piece->getAudioChunk()->getEpochTime(), kStart - 2.5, 1e-6);
}

TEST(AudioVideoCorrelatorThreads, ATakerStartedBeforeTheFirstChunkGetsEveryPieceOnce) {
    // The taker asks while the feeder's first chunk is still making the
    // sizes and semaphores; it gets every piece of the audio, each once.
    AudioVideoCorrelator correlator(90, 2, 0.03f, true, 0.0);
    ASSERT_TRUE(correlator.initialize());
    constexpr int kChunks = 40;
    // 40 * 2304 = 92160 samples divide by 480 into exactly 192 pieces, so no remainder stays
    // behind and the last request must fail.
    const uint32_t allPieces = kChunks * kChunkSamples / 480;  // 0.03 s at 16 kHz
    std::atomic<bool> fed{false};
    // Forty chunks are more than the queue's 14 slots, so the feeder adds with waiting allowed and
    // depends on the loop below to free slots.
    std::thread feeder([&] {
        for (int i = 0; i < kChunks; ++i)
            EXPECT_TRUE(correlator.addUncompressedAudioChunkToCorrelate(Mixed(kStart + i * 0.144, 0, 1), true));
        fed = true;
    });
    uint32_t pieces = 0;
    while (pieces < allPieces) {
        AudioChunkWithCorrelatedVideoFrame* out = nullptr;
        if (correlator.getNextCorrelatedChunk(&out, false)) {
            delete out;
            ++pieces;
        } else if (fed) {
            break;
        } else {
            std::this_thread::yield();
        }
    }
    feeder.join();
    EXPECT_EQ(pieces, allPieces);
    AudioChunkWithCorrelatedVideoFrame* out = nullptr;
    EXPECT_FALSE(correlator.getNextCorrelatedChunk(&out, false));
}

TEST_F(AudioVideoCorrelatorTest, AFullQueueRefusesWithoutWaitingAndKeepsItsCount) {
    // The first add must come before the question, since the sizes do not exist until then. The
    // lambda uses EXPECT because ASSERT cannot be used in a function that returns a value.
    const uint32_t slots = [&] {
        EXPECT_TRUE(correlator_.addUncompressedAudioChunkToCorrelate(Mixed(kStart, 0, 1), false));
        return correlator_.getMaxQueuedAudioChunks();
    }();
    for (uint32_t i = 1; i < slots; ++i)
        ASSERT_TRUE(correlator_.addUncompressedAudioChunkToCorrelate(Mixed(kStart + i * 0.144, 0, 1), false));
    // Repeated refusals must leave the slot count as it was. If a failed try used up or gave back
    // a slot, the adds after the next piece would not be one success and one refusal.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(correlator_.addUncompressedAudioChunkToCorrelate(Mixed(kStart + 99, 0, 1), false));
    // The first piece takes the first chunk out of the queue: one slot, exactly.
    ASSERT_NE(Next(correlator_), nullptr);
    EXPECT_TRUE(correlator_.addUncompressedAudioChunkToCorrelate(Mixed(kStart + slots * 0.144, 0, 1), false));
    EXPECT_FALSE(correlator_.addUncompressedAudioChunkToCorrelate(Mixed(kStart + 99, 0, 1), false));
}
