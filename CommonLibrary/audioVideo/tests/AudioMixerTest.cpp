/*
 * Checks AudioMixer against small hand-built chunks whose sums can be worked out on paper. A test
 * usually queues one list of chunks, one per channel in list order, then asks for the mix and
 * compares its samples, component levels or header values. Lists and chunks are handed over and
 * not deleted here, while the returned mix is owned by a unique_ptr. The mixer's constructor flag
 * is true only in the last test, where mismatched chunks must be refused.
 */
#include "CommonLibrary/audioVideo/AudioMixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <list>
#include <memory>
#include <vector>

namespace {

constexpr double kStart = 1713809130.0;

// The caller gets a raw pointer to hand on, here into a mixer's list. The buffer calls take
// lengths in bytes, two per int16_t, so three samples give 6.
DecodedAudioChunk* Chunk(const std::vector<int16_t>& samples, double start = kStart, uint32_t rate = 16000,
                         const char* format = "PCM", uint32_t id = 0) {
    auto* chunk = new DecodedAudioChunk(static_cast<uint32_t>(samples.size()), rate, 2, format, start, false, 0, 0);
    chunk->allocateBuffer(true);
    chunk->appendData(samples.data(), static_cast<uint32_t>(samples.size() * 2));
    chunk->addBytesUsed(static_cast<int>(samples.size() * 2));
    chunk->getTransactionId()->setNumber(id);
    return chunk;
}

// Copies as many values as the chunk itself reports, so a mix of the wrong length also fails the
// vector comparison.
std::vector<int16_t> Samples(const AudioChunk* chunk) {
    std::vector<int16_t> out(chunk->getSampleCountPerChannel());
    std::memcpy(out.data(), const_cast<AudioChunk*>(chunk)->getBuffer(), out.size() * 2);
    return out;
}

// The order inside the braces is the channel order. The result of addChunksToMix is dropped, so
// tests that care about it call the mixer directly.
std::unique_ptr<MixedDecodedAudioChunk> Mix(AudioMixer& mixer, std::initializer_list<DecodedAudioChunk*> chunks,
                                            const std::vector<float>* gains = nullptr,
                                            const std::vector<bool>* mutes = nullptr) {
    mixer.addChunksToMix(new std::list<DecodedAudioChunk*>(chunks), gains, mutes);
    return std::unique_ptr<MixedDecodedAudioChunk>(mixer.mixedResultIs());
}

}  // namespace

TEST(AudioMixerTest, SumsScaledChannelsClampingEachAdditionInChannelOrder) {
    struct Case {
        const char* what;
        std::vector<std::vector<int16_t>> channels;
        std::vector<float> gains;
        std::vector<int16_t> expected;
    };
    // 32767 + 10000 clamps to 32767, and - 10000 then gives 22767; a single clamp at the end would
    // give 32767. Gains 0.25 and 2 turn 1000 and 400 into 250 + 800 = 1050. The 1e30 product
    // clamps to 32767 before -1 is added, hence 32766. Infinity times 0 is not a number and adds
    // nothing, while infinity times 2 clamps to 32767 and stays there after + 5.
    const std::vector<Case> cases = {
        {"clamps up", {{20000}, {20000}}, {1.0f, 1.0f}, {32767}},
        {"clamps down", {{-20000}, {-20000}}, {1.0f, 1.0f}, {-32768}},
        {"truncates the product toward zero", {{-3}}, {0.5f}, {-1}},
        {"a clamp early stays", {{32767}, {10000}, {-10000}}, {1.0f, 1.0f, 1.0f}, {22767}},
        {"gains scale each channel", {{1000, -1000}, {400, 400}}, {0.25f, 2.0f}, {1050, 550}},
        {"huge gains clamp", {{1}, {-1}}, {1e30f, 1.0f}, {32766}},
        {"a gain that is no number adds nothing", {{1000, -7}, {200, 3}}, {NAN, 1.0f}, {200, 3}},
        {"an infinite gain on a silent sample adds nothing", {{0, 2}, {5, 5}}, {INFINITY, 1.0f}, {5, 32767}},
    };
    for (const Case& c : cases) {
        AudioMixer mixer(false);
        auto* list = new std::list<DecodedAudioChunk*>;
        for (const auto& samples : c.channels) list->push_back(Chunk(samples));
        ASSERT_TRUE(mixer.addChunksToMix(list, &c.gains, nullptr)) << c.what;
        std::unique_ptr<MixedDecodedAudioChunk> mixed(mixer.mixedResultIs());
        ASSERT_NE(mixed, nullptr) << c.what;
        EXPECT_EQ(Samples(mixed.get()), c.expected) << c.what;
        EXPECT_EQ(mixed->getComponentCount(), static_cast<int>(c.channels.size())) << c.what;
    }
}

TEST(AudioMixerTest, LongChunksAtGainOneClampEachAdditionLikeShortOnes) {
    // Whole steps are added several samples at a time: every length (a
    // step, and lengths that leave a tail) must give the sums of adding
    // sample by sample in channel order, clamping after each addition.
    uint32_t seed = 12345;
    // The fixed seed makes the samples repeatable. Unsigned arithmetic wraps by definition, and
    // the upper 16 bits, 0 to 65535, less 32768 span the whole int16_t range.
    const auto loud = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int16_t>(static_cast<int32_t>(seed >> 16) - 32768);
    };
    for (size_t length : {1u, 7u, 8u, 9u, 17u, 576u, 583u}) {
        std::vector<std::vector<int16_t>> channels(4, std::vector<int16_t>(length));
        for (auto& channel : channels)
            for (int16_t& sample : channel) sample = loud();
        // A run that goes over the top and comes back within one step.
        if (length >= 8) channels = {std::vector<int16_t>(length, 32767), std::vector<int16_t>(length, 10000),
                                     std::vector<int16_t>(length, -10000), channels[3]};
        // The reference goes channel by channel because the order decides where a clamp bites.
        // Adding as int32_t keeps 32767 + 10000 from wrapping first. From length 8 on, the first
        // three channels leave 22767 for the random fourth.
        std::vector<int16_t> expected(length, 0);
        for (const auto& channel : channels)
            for (size_t i = 0; i < length; ++i)
                expected[i] = static_cast<int16_t>(std::clamp(expected[i] + int32_t{channel[i]}, -32768, 32767));
        AudioMixer mixer(false);
        auto mixed = Mix(mixer, {Chunk(channels[0]), Chunk(channels[1]), Chunk(channels[2]), Chunk(channels[3])});
        ASSERT_NE(mixed, nullptr) << length;
        EXPECT_EQ(Samples(mixed.get()), expected) << length;
    }
}

// Channel 1 has gain 0 and channel 2 is muted, so only channel 0 reaches the sum. Both still show
// 16384 / 32768 = 0.5, and index 3, past the last component, reads 0.
TEST(AudioMixerTest, MutedChannelIsAbsentFromTheSumButKeepsItsMeter) {
    AudioMixer mixer(false);
    const std::vector<float> gains = {1.0f, 0.0f, 1.0f};
    const std::vector<bool> mutes = {false, false, true};
    auto mixed = Mix(mixer, {Chunk({100, -100}), Chunk({16384, -16384}), Chunk({16384, -16384})}, &gains, &mutes);
    ASSERT_NE(mixed, nullptr);
    EXPECT_EQ(Samples(mixed.get()), (std::vector<int16_t>{100, -100}));
    ASSERT_EQ(mixed->getComponentCount(), 3);
    // Components are the channels' own unscaled chunks: gain 0 and mute still show.
    EXPECT_NEAR(mixed->getPowerLevelForChannel(1), 0.5f, 1e-4);
    EXPECT_NEAR(mixed->getPowerLevelForChannel(2), 0.5f, 1e-4);
    EXPECT_EQ(mixed->getPowerLevelForChannel(3), 0.0f);
}

// Two chunks meet one mute and three zero gains. If either container were applied, the sum would
// not be 10 + 20 = 30.
TEST(AudioMixerTest, ContainersOfTheWrongSizeAreIgnored) {
    AudioMixer mixer(false);
    const std::vector<bool> mutes = {true};
    const std::vector<float> gains = {0.0f, 0.0f, 0.0f};
    auto mixed = Mix(mixer, {Chunk({10}), Chunk({20})}, &gains, &mutes);
    ASSERT_NE(mixed, nullptr);
    EXPECT_EQ(Samples(mixed.get()), (std::vector<int16_t>{30}));
}

TEST(AudioMixerTest, NothingQueuedGivesNoResult) {
    AudioMixer mixer(false);
    EXPECT_EQ(mixer.mixedResultIs(), nullptr);
    EXPECT_TRUE(mixer.addChunksToMix(new std::list<DecodedAudioChunk*>, nullptr, nullptr));
    EXPECT_EQ(mixer.mixedResultIs(), nullptr);
    EXPECT_FALSE(mixer.addChunksToMix(nullptr, nullptr, nullptr));
}

// Oldest means first in the list, not earliest in time: the first chunk starts half a second after
// the second, yet its time, rate and id win.
TEST(AudioMixerTest, ResultTakesTheOldestChunksShapeAndTransactionId) {
    AudioMixer mixer(false);
    auto mixed = Mix(mixer, {Chunk({1, 2, 3}, kStart + 0.5, 8000, "PCM", 77), Chunk({1, 2, 3}, kStart, 16000, "PCM", 5)});
    ASSERT_NE(mixed, nullptr);
    EXPECT_DOUBLE_EQ(mixed->getEpochTime(), kStart + 0.5);
    EXPECT_EQ(mixed->getSampleRate(), 8000u);
    EXPECT_EQ(mixed->getChannelCount(), 2u);
    EXPECT_EQ(mixed->getFormatName(), "PCM");
    EXPECT_EQ(mixed->getTransactionId()->getNumber(), 77u);
}

// The null entry makes addChunksToMix return false, but the other chunks are mixed all the same.
// The gap counts as a component of level 0, so the third chunk stays at index 2.
TEST(AudioMixerTest, MissingChannelKeepsLaterChannelsInTheirPlaces) {
    AudioMixer mixer(false);
    auto* list = new std::list<DecodedAudioChunk*>{Chunk({0, 0}), nullptr, Chunk({16384, -16384})};
    EXPECT_FALSE(mixer.addChunksToMix(list, nullptr, nullptr));
    std::unique_ptr<MixedDecodedAudioChunk> mixed(mixer.mixedResultIs());
    ASSERT_NE(mixed, nullptr);
    ASSERT_EQ(mixed->getComponentCount(), 3);
    EXPECT_EQ(mixed->getPowerLevelForChannel(1), 0.0f);
    EXPECT_NEAR(mixed->getPowerLevelForChannel(2), 0.5f, 1e-4);
    EXPECT_EQ(Samples(mixed.get()), (std::vector<int16_t>{16384, -16384}));
}

// The first chunk sets the length of four: 1 + 5 = 6 twice, then 1 unchanged.
TEST(AudioMixerTest, ShorterChunkAddsOnlyTheSamplesItHas) {
    AudioMixer mixer(false);
    auto mixed = Mix(mixer, {Chunk({1, 1, 1, 1}), Chunk({5, 5})});
    ASSERT_NE(mixed, nullptr);
    EXPECT_EQ(Samples(mixed.get()), (std::vector<int16_t>{6, 6, 1, 1}));
}

// Each case after the first breaks one property only, so a failure names the check at fault. The
// time tolerance lies between 0.0001 and 0.0002 seconds.
TEST(AudioMixerTest, SanityChecksRefuseMismatchedChunksAndKeepThemQueued) {
    struct Case {
        const char* what;
        double otherStart;
        uint32_t otherRate;
        size_t otherCount;
        const char* otherFormat;
        bool passes;
    };
    const std::vector<Case> cases = {
        {"within the time tolerance", kStart + 0.0001, 16000, 2, "PCM", true},
        {"beyond the time tolerance", kStart + 0.0002, 16000, 2, "PCM", false},
        {"another rate", kStart, 8000, 2, "PCM", false},
        {"another count", kStart, 16000, 3, "PCM", false},
        {"another format", kStart, 16000, 2, "MPEG Audio", false},
    };
    for (const Case& c : cases) {
        AudioMixer mixer(true);
        mixer.addChunksToMix(new std::list<DecodedAudioChunk*>{Chunk({1, 1}),
                                                               Chunk(std::vector<int16_t>(c.otherCount, 2),
                                                                     c.otherStart, c.otherRate, c.otherFormat)},
                             nullptr, nullptr);
        std::unique_ptr<MixedDecodedAudioChunk> mixed(mixer.mixedResultIs());
        EXPECT_EQ(mixed != nullptr, c.passes) << c.what;
        if (!c.passes) {
            // Still queued: the same refusal again.
            EXPECT_EQ(mixer.mixedResultIs(), nullptr) << c.what;
        }
    }
}
