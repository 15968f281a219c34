/*
 * Checks the audio chunk classes on buffers of a few bytes and on levels worked out by hand, with
 * no file or codec involved. A chunk is first described by its sizes and format, then given a
 * buffer, then filled in two steps: the data is copied in, and the count of used bytes is moved on
 * separately. The power level tests build on that sequence through one helper, while the last
 * tests hand heap objects to containers that free them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "CommonLibrary/audioVideo/AudioChunkWithCorrelatedVideoFrame.h"
#include "CommonLibrary/audioVideo/DecodedAudioChunk.h"
#include "CommonLibrary/audioVideo/EncodedAudioChunk.h"
#include "CommonLibrary/audioVideo/MixedDecodedAudioChunk.h"
#include "CommonLibrary/audioVideo/RgbImage.h"

namespace {

// Appending leaves the used count where it was, so the helper advances it itself, by two bytes per
// sample. An empty vector skips the allocation and gives a chunk with no buffer.
std::unique_ptr<DecodedAudioChunk> Pcm(const std::vector<int16_t>& samples) {
    auto chunk = std::make_unique<DecodedAudioChunk>(static_cast<uint32_t>(samples.size()), 16000, 2, "PCM", 5.0,
                                                     false, 0, 0);
    if (!samples.empty()) {
        EXPECT_TRUE(chunk->allocateBuffer(true));
        EXPECT_TRUE(chunk->appendData(samples.data(), static_cast<uint32_t>(samples.size() * 2)));
        chunk->addBytesUsed(static_cast<int>(samples.size() * 2));
    }
    return chunk;
}

TEST(AudioChunk, SizesAndDurationsFollowTheSampleCount) {
    struct Case {
        uint32_t samples;
        uint32_t bytes;
        float seconds;
    };
    // 2304 samples of two bytes take 4608 bytes, and at 16000 per second they last 2304 / 16000 =
    // 0.144 s.
    for (const Case& c : {Case{2304, 4608, 0.144f}, Case{480, 960, 0.03f}}) {
        DecodedAudioChunk chunk(c.samples, 16000, 1, "PCM", 0.0, false, 0, 0);
        EXPECT_EQ(chunk.getBufferSize(), c.bytes);
        EXPECT_FLOAT_EQ(chunk.getDuration(), c.seconds);
        EXPECT_EQ(chunk.getBuffer(), nullptr) << "the constructor allocates nothing";
        EXPECT_EQ(chunk.getChannelCount(), 1u);
    }
    // For encoded data the first argument is the size in bytes, so the duration has to come from
    // the 2304 samples per channel and not from the 576 bytes.
    EncodedAudioChunk mp3(576, 16000, 2304, "MPEG Audio", 7.5, false, 0, 0);
    EXPECT_EQ(mp3.getChannelCount(), 2u);
    EXPECT_EQ(mp3.getSampleCountPerChannel(), 2304u);
    EXPECT_FLOAT_EQ(mp3.getDuration(), 0.144f);
    EXPECT_FLOAT_EQ(mp3.getSecondsPerSample(), 1.0f / 16000);
    EXPECT_EQ(mp3.getFormatName(), "MPEG Audio");
}

TEST(AudioChunk, AppendCopiesOnlyWhatFitsAndNeverAdvances) {
    EncodedAudioChunk chunk(8, 16000, 576, "MPEG Audio", 0.0, false, 0, 0);
    const char bytes[9] = "abcdefgh";
    EXPECT_FALSE(chunk.appendData(bytes, 1)) << "no buffer yet";
    ASSERT_TRUE(chunk.allocateBuffer(true));
    // Three of the eight bytes are now used and five are free: six are refused as a whole, five
    // just fit. The check of byte 3 relies on the buffer starting out zeroed.
    chunk.addBytesUsed(3);
    EXPECT_FALSE(chunk.appendData(bytes, 6));
    EXPECT_EQ(chunk.getBuffer()[3], 0) << "a refused append copies nothing";
    EXPECT_TRUE(chunk.appendData(bytes, 5));
    EXPECT_EQ(chunk.getBytesUsed(), 3u);
    EXPECT_EQ(std::memcmp(chunk.getBuffer() + 3, "abcde", 5), 0);
    chunk.addBytesUsed(5);
    EXPECT_EQ(chunk.getBytesFree(), 0u);
    chunk.addBytesUsed(10);
    EXPECT_EQ(chunk.getBytesUsed(), 8u) << "bytes used stays within the buffer";
    EXPECT_EQ(chunk.getWritePosition(), chunk.getBuffer() + 8);
}

TEST(AudioChunk, TransactionIdsAreCopiedNotShared) {
    EncodedAudioChunk a(4, 16000, 576, "MPEG Audio", 0.0, false, 0, 0);
    a.getTransactionId()->setNumber(42);
    DecodedAudioChunk b(576, 16000, 2, "PCM", 0.0, false, 0, 0);
    b.copyTransactionId(a.getTransactionId());
    // A null source is ignored and keeps the number copied before.
    b.copyTransactionId(nullptr);
    EXPECT_EQ(b.getTransactionId()->getNumber(), 42u);
    a.getTransactionId()->setNumber(1);
    EXPECT_EQ(b.getTransactionId()->getNumber(), 42u);
}

TEST(AudioChunk, ReallocateReplacesTheBuffer) {
    DecodedAudioChunk chunk(4, 16000, 2, "PCM", 0.0, false, 0, 0);
    ASSERT_TRUE(chunk.allocateBuffer(true));
    chunk.addBytesUsed(8);
    // Shrinking to 4 bytes also cuts the used count from 8 to 4, so it never exceeds the buffer.
    ASSERT_TRUE(chunk.reallocateBuffer(true, 4));
    EXPECT_EQ(chunk.getBufferSize(), 4u);
    EXPECT_EQ(chunk.getBytesUsed(), 4u);
}

TEST(DecodedAudioChunk, PowerLevels) {
    // A constant signal has level 0 whatever its value, so a steady offset does not count as
    // sound.
    EXPECT_FLOAT_EQ(Pcm(std::vector<int16_t>(100, 1234))->getPowerLevel(false), 0.0f);
    std::vector<int16_t> square;
    for (int i = 0; i < 100; ++i) square.push_back(i % 2 ? -16384 : 16384);
    // The scale is 32767, not 32768: 16384 / 32767 = 0.5000153.
    EXPECT_NEAR(Pcm(square)->getPowerLevel(false), 0.5000153f, 1e-6);
    std::vector<int16_t> full;
    for (int i = 0; i < 100; ++i) full.push_back(i % 2 ? -32767 : 32767);
    EXPECT_NEAR(Pcm(full)->getPowerLevel(false), 1.0f, 1e-6);
    // A chunk without samples has level 0 rather than a division by zero.
    EXPECT_FLOAT_EQ(Pcm({})->getPowerLevel(false), 0.0f);
    DecodedAudioChunk unallocated(0, 16000, 2, "PCM", 0.0, false, 0, 0);
    EXPECT_FLOAT_EQ(unallocated.getPowerLevel(false), 0.0f);
}

TEST(DecodedAudioChunk, CacheServesPresetLevelsAndIsReplacedWhenRecomputed) {
    DecodedAudioChunk levelOnly(0.25f);
    EXPECT_FLOAT_EQ(levelOnly.getPowerLevel(true), 0.25f);
    EXPECT_EQ(levelOnly.getBuffer(), nullptr);
    // The order of these calls matters: asking without the cache recomputes from the samples,
    // finds none, and overwrites the preset 0.25 with 0, which the next cached read returns.
    EXPECT_FLOAT_EQ(levelOnly.getPowerLevel(false), 0.0f);
    EXPECT_FLOAT_EQ(levelOnly.getPowerLevel(true), 0.0f);
}

TEST(MixedDecodedAudioChunk, ChannelLevelsAndOwnership) {
    MixedDecodedAudioChunk mix(480, 16000, 2, "PCM", 1.0);
    // A null component is refused and takes no index, so channel 1 below is the second chunk
    // really added. Indexes outside the list read as level 0.
    EXPECT_FALSE(mix.addComponent(nullptr));
    EXPECT_TRUE(mix.addComponent(new DecodedAudioChunk(0.5f)));
    EXPECT_TRUE(mix.addComponent(new DecodedAudioChunk(0.1f)));
    EXPECT_TRUE(mix.addComponent(new DecodedAudioChunk(0.2f)));
    EXPECT_EQ(mix.getComponentCount(), 3);
    EXPECT_FLOAT_EQ(mix.getPowerLevelForChannel(1), 0.1f);
    EXPECT_FLOAT_EQ(mix.getPowerLevelForChannel(5), 0.0f);
    EXPECT_FLOAT_EQ(mix.getPowerLevelForChannel(-1), 0.0f);
    mix.deleteAllComponents();
    EXPECT_EQ(mix.getComponentCount(), 0);
}

TEST(AudioChunkWithCorrelatedVideoFrame, OwnsChunkAndOptionalFrame) {
    // Leaks or double frees show under the address sanitizer.
    AudioChunkWithCorrelatedVideoFrame audioOnly(new MixedDecodedAudioChunk(480, 16000, 2, "PCM", 0.0), nullptr);
    EXPECT_EQ(audioOnly.getVideoFrame(), nullptr);
    // The test deletes neither the chunk nor the frame, since both pass to the wrapper.
    AudioChunkWithCorrelatedVideoFrame both(new DecodedAudioChunk(0.5f),
                                           new VideoSegmentFrame(new RgbImage(4, 4), 3.0, 9));
    EXPECT_DOUBLE_EQ(both.getVideoFrame()->getEpochTime(), 3.0);
}

}  // namespace
