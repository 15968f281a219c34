/*
 * Drives one MPEG audio codec object through decoding and encoding and checks the samples, times
 * and ids that come out. Decoding is a feed-then-fetch cycle: whole encoded frames go in, each
 * leaving a time record, and PCM chunks of a requested size are fetched until the codec asks for
 * more input. One test compares that path sample by sample with what the mpg123 tool makes of the
 * same file. Encoding runs the other way, and its last frames come out after finishCompression.
 * Chunks handed out through pointers belong to the tests, which wrap them in unique_ptr.
 */
#include "CommonLibrary/audioVideo/MpegAudioCompressor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CommonLibrary/audioVideo/KelVorakMp3CompressedAudioFile.h"
#include "CommonLibrary/audioVideo/tests/EngineChannelFile.h"
#include "CommonLibrary/audioVideo/tests/Mp3Fixtures.h"
#include "platform/proc/process.h"
#include "recorder/engine/tests/Mp3TestSupport.h"
#include "tools/testsupport/temp_dir.h"

namespace {

// The fraction .25 has an exact binary form, so the start itself adds no rounding to the time
// comparisons.
constexpr double kStart = 1713809130.25;

// An encoded chunk of the given frames of a numbered stream, timed and tagged.
std::unique_ptr<EncodedAudioChunk> Chunk(const std::string& frames, double time, uint32_t id) {
    const auto bytes = static_cast<uint32_t>(frames.size());
    // Integer division counts whole frames of 144 bytes and 576 samples: 576 bytes are 4 frames
    // and 2304 samples, or 0.144 s at 16 kHz.
    auto chunk = std::make_unique<EncodedAudioChunk>(bytes, 16000, bytes / 144 * 576, "MPEG Audio", time, false, 0, 0);
    EXPECT_TRUE(chunk->allocateBuffer(true));
    EXPECT_TRUE(chunk->appendData(frames.data(), bytes));
    chunk->addBytesUsed(static_cast<int>(bytes));
    chunk->getTransactionId()->setNumber(id);
    return chunk;
}

// Neither chunk is given a buffer, so the codec has to answer from the declared format; a null
// chunk is refused, not dereferenced.
TEST(MpegAudioCompressor, FormatChecks) {
    MpegAudioCompressor codec(16000, 16000, 32, 7);
    EncodedAudioChunk mp3(4, 16000, 576, "MPEG Audio", 0, false, 0, 0);
    DecodedAudioChunk pcm(576, 16000, 2, "PCM", 0, false, 0, 0);
    EXPECT_TRUE(codec.canDecode(&mp3));
    EXPECT_FALSE(codec.canDecode(&pcm));
    EXPECT_FALSE(codec.canDecode(nullptr));
    EXPECT_TRUE(codec.canCompress(&pcm));
    EXPECT_FALSE(codec.canCompress(&mp3));
    EXPECT_FALSE(codec.canCompress(nullptr));
    EXPECT_EQ(codec.getTypeCode(), 3);
    EXPECT_EQ(codec.getName(), "MPEG Audio");
}

TEST(MpegAudioCompressor, LeadInFrameTimesAndTransactionIds) {
    MpegAudioCompressor codec(16000, 16000, 32, 7);
    DecodedAudioChunk* out = nullptr;
    const double t = kStart;
    // Not whole frames: not fed, no frame times.
    std::string torn = mediatest::NumberedFrames(4);
    auto bad = Chunk(torn, t, 9);
    // Leaves 566 of the 576 bytes in use: three whole frames and 134 bytes of a fourth.
    bad->addBytesUsed(-10);
    EXPECT_FALSE(codec.feedEncodedChunk(bad.get()));
    EXPECT_EQ(codec.getPendingFrameTimes(), 0u);
    EXPECT_FALSE(codec.feedEncodedChunk(nullptr));

    for (uint32_t i = 0; i < 3; ++i) {
        // Four frames of 0.036 s last 0.144 s, so the chunks follow on without a gap, and the ids
        // 100 to 102 tell which fed chunk a decoded one began in.
        auto chunk = Chunk(mediatest::NumberedFrames(4, 4 * i), t + i * 0.144, 100 + i);
        ASSERT_TRUE(codec.feedEncodedChunk(chunk.get()));
        if (i < 2) {
            // Even eight frames, 4608 samples, are not enough for a first chunk of 2304, because
            // of the decoder's lead-in. The refused fetches must not use up time records, which
            // the count of 12 after the loop confirms.
            EXPECT_EQ(codec.getNextDecodedChunk(2304, &out), AudioCompressor::kNeedMoreInput) << i;
        }
    }
    EXPECT_EQ(codec.getPendingFrameTimes(), 12u);
    ASSERT_EQ(codec.getNextDecodedChunk(2304, &out), AudioCompressor::kChunkReady);
    std::unique_ptr<DecodedAudioChunk> first(out);
    EXPECT_DOUBLE_EQ(first->getEpochTime(), t);
    EXPECT_EQ(first->getTransactionId()->getNumber(), 100u);
    EXPECT_EQ(first->getSampleCount(), 2304u);
    EXPECT_EQ(first->getChannelCount(), 2u);
    EXPECT_EQ(codec.getPendingFrameTimes(), 8u) << "one record per frame consumed";
    // A chunk starting in the middle of a fed chunk takes its first frame's time.
    ASSERT_EQ(codec.getNextDecodedChunk(576, &out), AudioCompressor::kChunkReady);
    std::unique_ptr<DecodedAudioChunk> second(out);
    EXPECT_DOUBLE_EQ(second->getEpochTime(), t + 0.144);
    EXPECT_EQ(second->getTransactionId()->getNumber(), 101u);
    ASSERT_EQ(codec.getNextDecodedChunk(576, &out), AudioCompressor::kChunkReady);
    std::unique_ptr<DecodedAudioChunk> third(out);
    // Doubles near 1.7e9 lie about 2.4e-7 apart, so a tolerance of 1e-9 in effect demands the very
    // same value.
    EXPECT_NEAR(third->getEpochTime(), t + 0.144 + static_cast<float>(0.036), 1e-9);

    // Six time records are still waiting here (12 less 4, 1 and 1). Closing must drop them, or the
    // next stream would be dated with the old times.
    EXPECT_TRUE(codec.closeDecoder());
    EXPECT_EQ(codec.getPendingFrameTimes(), 0u);
    auto again = Chunk(mediatest::NumberedFrames(4), t, 1);
    ASSERT_TRUE(codec.feedEncodedChunk(again.get()));
    EXPECT_EQ(codec.getNextDecodedChunk(2304, &out), AudioCompressor::kNeedMoreInput) << "lead-in starts again";
    EXPECT_EQ(codec.getNextDecodedChunk(0, &out), AudioCompressor::kNeedMoreInput);
}

// mpg123's own raw output for a file.
std::vector<int16_t> Mpg123Samples(const std::string& mp3, const std::string& raw) {
    // Runs the tool to its end before reading, since the raw file is complete only then; the exit
    // code tells a failed run from a short file.
    plat::proc::ChildProcess tool;
    EXPECT_TRUE(tool.Start("/usr/bin/mpg123", {"-q", "-O", raw, mp3}));
    EXPECT_TRUE(tool.Wait(120000));
    EXPECT_EQ(tool.ExitCode(), 0);
    const std::string bytes = testsupport::ReadWholeFile(raw);
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

TEST(MpegAudioCompressor, DecodesAChannelFileAsTheMpg123ToolDoes) {
    // Pins the process's time zone, so that no conversion between epoch and local time depends on
    // the machine.
    setenv("TZ", "UTC", 1);
    testsupport::TempDir dir;
    const std::string path =
        mediatest::MakeEngineChannelFile(dir.path() + "/J/Recordings/", "J", kStart, 10.0, 3);
    ASSERT_FALSE(path.empty());
    const std::vector<int16_t> reference = Mpg123Samples(path, dir.file("ref.raw"));
    // Ten seconds are about 160000 samples; the lower limit keeps the comparison from passing on
    // two nearly empty outputs.
    ASSERT_GT(reference.size(), 150000u);

    KelVorakMp3CompressedAudioFile file(path, true);
    MpegAudioCompressor codec(16000, 16000, 32, 7);
    std::vector<int16_t> decoded;
    double previousEnd = 0;
    int stepsBack = 0;
    uint32_t fed = 0;
    for (;;) {
        EncodedAudioChunk* raw = nullptr;
        bool eof = false;
        // A false return ends the loop, so the eof flag needs no look of its own.
        if (!file.getNextEncodedChunk(&raw, &eof, 0.144f)) break;
        std::unique_ptr<EncodedAudioChunk> chunk(raw);
        chunk->getTransactionId()->setNumber(++fed);
        ASSERT_TRUE(codec.feedEncodedChunk(chunk.get()));
        DecodedAudioChunk* out = nullptr;
        while (codec.getNextDecodedChunk(static_cast<int>(chunk->getSampleCount()), &out) ==
               AudioCompressor::kChunkReady) {
            std::unique_ptr<DecodedAudioChunk> pcm(out);
            // Chunks join up, but for one step back where the first stamp
            // dates the frames the file's name had dated: by the codec's
            // delay (576 + 529 samples), the audio's lead over the name.
            const double step = pcm->getEpochTime() - previousEnd;
            // The first chunk has no predecessor, hence the test for previousEnd. Gaps up to 0.002
            // s (32 samples) count as joined; the one expected step is -1105 / 16000, about -0.069
            // s.
            if (previousEnd > 0 && std::fabs(step) > 0.002) {
                EXPECT_NEAR(step, -1105 / 16000.0, 0.002);
                ++stepsBack;
            }
            previousEnd = pcm->getEpochTime() + pcm->getSampleCount() / 16000.0;
            const auto* s = reinterpret_cast<const int16_t*>(pcm->getBuffer());
            decoded.insert(decoded.end(), s, s + pcm->getSampleCount());
        }
    }
    // At the end of the input the codec hands out what it still holds.
    codec.endOfInput();
    DecodedAudioChunk* out = nullptr;
    while (codec.getNextDecodedChunk(2304, &out) == AudioCompressor::kChunkReady) {
        std::unique_ptr<DecodedAudioChunk> pcm(out);
        EXPECT_EQ(pcm->getSampleCount() % 576, 0u);
        const auto* s = reinterpret_cast<const int16_t*>(pcm->getBuffer());
        decoded.insert(decoded.end(), s, s + pcm->getSampleCount());
    }
    EXPECT_EQ(stepsBack, 1);
    // Every sample of the file, as the tool gives them.
    ASSERT_EQ(decoded.size(), reference.size());
    // Counts the differences instead of expecting on each sample, so a mismatch gives one message
    // and not up to 160000.
    size_t differing = 0;
    for (size_t i = 0; i < decoded.size(); ++i) differing += decoded[i] != reference[i];
    EXPECT_EQ(differing, 0u);
}

// Feeds a tone piece by piece, then decodes the collected stream to prove that the flush brought
// out the end of the input.
TEST(MpegAudioCompressor, EncodingThenFinishingKeepsTheTail) {
    constexpr int kSamples = 160000;  // 10 s
    const std::vector<int16_t> tone = mp3test::Tone(440, 16000, 0, kSamples);
    MpegAudioCompressor codec(16000, 16000, 32, 7);
    std::string stream;
    std::vector<double> times;
    const auto take = [&](EncodedAudioChunk* raw) {
        std::unique_ptr<EncodedAudioChunk> chunk(raw);
        EXPECT_EQ(chunk->getBytesUsed(), 144u);
        EXPECT_EQ(chunk->getSampleCount(), 576u);
        stream.append(reinterpret_cast<const char*>(chunk->getBuffer()), chunk->getBytesUsed());
        times.push_back(chunk->getEpochTime());
    };
    for (int at = 0; at < kSamples; at += 576) {
        // 160000 is 277 pieces of 576 and a rest of 448, so the last piece is not a whole frame
        // and the encoder has to fill it up.
        const int n = std::min(576, kSamples - at);
        DecodedAudioChunk pcm(static_cast<uint32_t>(n), 16000, 2, "PCM", kStart + at / 16000.0, false, 0, 0);
        ASSERT_TRUE(pcm.allocateBuffer(false));
        ASSERT_TRUE(pcm.appendData(tone.data() + at, static_cast<uint32_t>(n * 2)));
        pcm.addBytesUsed(n * 2);
        EncodedAudioChunk* out = nullptr;
        // A call may give a frame directly, and more may be waiting; the queue is emptied after
        // every piece so that stream and times stay in frame order.
        if (codec.CompressChunk(&pcm, &out, 0, 0)) take(out);
        while (codec.takeEncodedChunk(&out)) take(out);
    }
    const size_t beforeFinish = stream.size();
    ASSERT_TRUE(codec.finishCompression());
    EncodedAudioChunk* out = nullptr;
    while (codec.takeEncodedChunk(&out)) take(out);
    EXPECT_GT(stream.size(), beforeFinish) << "the flush gives the last frames";
    EXPECT_EQ(codec.getEncoderFailureCount(), 0);

    std::vector<mp3test::Stamp> stamps;
    std::string problem;
    ASSERT_TRUE(mp3test::CheckFrames(stream, &stamps, &problem)) << problem;
    // Frame i is dated i * 0.036 s after the first input sample, so the encoder's delay must not
    // show in the times.
    for (size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(times[i], kStart + i * 0.036, 1e-6);

    std::vector<int16_t> pcm;
    long rate = 0;
    int channels = 0;
    ASSERT_TRUE(mp3test::Decode(stream, &pcm, &rate, &channels));
    EXPECT_EQ(rate, 16000);
    EXPECT_GE(pcm.size(), static_cast<size_t>(kSamples));
    // Finds the last sample above 3000 in size; it has to lie no earlier than about 100 samples
    // (6.25 ms) before the input's end, which a stream without its last frames would miss.
    size_t lastLoud = 0;
    for (size_t i = 0; i < pcm.size(); ++i)
        if (std::abs(pcm[i]) > 3000) lastLoud = i;
    EXPECT_GT(lastLoud, static_cast<size_t>(kSamples) - 100) << "the end of the input is in the stream";
}

}  // namespace
