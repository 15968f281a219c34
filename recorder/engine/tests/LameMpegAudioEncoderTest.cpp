#include "recorder/engine/LameMpegAudioEncoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "recorder/engine/Mp3FrameHeader.h"
#include "recorder/engine/tests/Mp3TestSupport.h"

namespace {

// Encodes pcm in elements of 6912 bytes; the tail is padded with silence and
// one more silent element pushes out the encoder's look-ahead.
std::string EncodeAll(LameMpegAudioEncoder& encoder, std::vector<int16_t> pcm) {
    const size_t element = 3456;
    pcm.resize((pcm.size() + element - 1) / element * element + element, 0);
    std::string mp3;
    std::vector<uint8_t> out(6912);
    for (size_t at = 0; at < pcm.size(); at += element) {
        int32_t bytes = 0, left = -1;
        double seconds = 0;
        encoder.Encode(reinterpret_cast<const uint8_t*>(pcm.data() + at), 6912, 0, out.data(), 6912, &bytes,
                       &seconds, &left);
        mp3.append(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(bytes));
    }
    return mp3;
}

TEST(LameMpegAudioEncoder, SettingsAt16000Hz) {
    LameMpegAudioEncoder encoder;
    ASSERT_TRUE(encoder.Initialize(16000, 16000, 32, 3, 6912, 16));
    EXPECT_EQ(encoder.GetFrameSamples(), 576);
    EXPECT_EQ(encoder.GetFrameBytes(), 144);
    EXPECT_DOUBLE_EQ(encoder.GetSecondsPerFrame(), 0.036);
    EXPECT_EQ(encoder.GetStagingSize(), 6912);
    EXPECT_FALSE(encoder.Initialize(16000, 16000, 32, 3, 6912, 16));  // only once
}

TEST(LameMpegAudioEncoder, StagingHoldsWholeFramesAt44100Hz) {
    LameMpegAudioEncoder encoder;
    ASSERT_TRUE(encoder.Initialize(44100, 44100, 88, 3, 6912, 16));
    EXPECT_EQ(encoder.GetFrameSamples(), 1152);
    EXPECT_EQ(encoder.GetStagingSize(), 6912);
    // 88 kbit/s is no MPEG rate: frames follow the rate LAME chose, padded
    // now and then, and the header walk still finds every frame.
    const std::string mp3 = EncodeAll(encoder, mp3test::Tone(1000, 44100, 0, 44100));
    const auto* p = reinterpret_cast<const uint8_t*>(mp3.data());
    int32_t offset = 0, frames = 0;
    bool sawPadding = false;
    Mp3FrameInfo info;
    while (offset < static_cast<int32_t>(mp3.size()) && ParseMp3FrameHeader(p + offset, 4, &info)) {
        sawPadding |= info.padding;
        offset += info.frameBytes;
        ++frames;
    }
    EXPECT_EQ(offset, static_cast<int32_t>(mp3.size()));
    EXPECT_TRUE(sawPadding);
    EXPECT_EQ(FindLastWholeFrame(p, static_cast<int32_t>(mp3.size())), offset - info.frameBytes);
}

TEST(LameMpegAudioEncoder, ToneDecodesToTheSameFrequencyAndLength) {
    LameMpegAudioEncoder encoder;
    ASSERT_TRUE(encoder.Initialize(16000, 16000, 32, 3, 6912, 16));
    const int32_t samples = 16000 * 3;
    const std::string mp3 = EncodeAll(encoder, mp3test::Tone(440, 16000, 0, samples));

    std::vector<mp3test::Stamp> stamps;
    std::string problem;
    EXPECT_TRUE(mp3test::CheckFrames(mp3, &stamps, &problem)) << problem;
    EXPECT_TRUE(stamps.empty());
    // No ID3 and no Xing/Info/LAME tag frame anywhere.
    for (const char* tag : {"ID3", "TAG", "Xing", "Info"}) EXPECT_EQ(mp3.find(tag), std::string::npos) << tag;

    std::vector<int16_t> pcm;
    long rate = 0;
    int channels = 0;
    ASSERT_TRUE(mp3test::Decode(mp3, &pcm, &rate, &channels));
    EXPECT_EQ(rate, 16000);
    EXPECT_EQ(channels, 1);
    // The tone, its length plus the coder delays and the silent padding.
    const int32_t delay = encoder.GetEncoderDelay() + 529;
    EXPECT_GE(static_cast<int32_t>(pcm.size()), samples + delay);
    EXPECT_LE(static_cast<int32_t>(pcm.size()), samples + 2 * 3456 + 576);
    EXPECT_NEAR(mp3test::ToneFrequency(pcm, delay + 1000, delay + samples - 1000, 16000), 440.0, 0.5);
    // Where the tone ends in the decoded stream: its length is kept.
    size_t lastLoud = 0;
    for (size_t i = 0; i < pcm.size(); ++i)
        if (std::abs(pcm[i]) > 3000) lastLoud = i;
    EXPECT_NEAR(static_cast<double>(lastLoud), samples + delay, 60.0);
}

TEST(LameMpegAudioEncoder, PiecesAndWholeBlocksGiveTheSameStream) {
    // Whole blocks are encoded where they lie, pieces through the staging
    // buffer; a call may also carry a piece and a whole block at once.
    const std::vector<int16_t> tone = mp3test::Tone(700, 16000, 0, 3456 * 8);
    const auto* pcm = reinterpret_cast<const uint8_t*>(tone.data());
    const int32_t total = static_cast<int32_t>(tone.size() * 2);
    const std::vector<std::vector<int32_t>> cuts = {
        {6912},              // one block per call
        {1000, 5912},        // pieces that complete a block
        {13824},             // two blocks in one call
        {3000, 6912, 3912},  // a piece, then a block straddling the staged part
    };
    std::string reference;
    for (const auto& pattern : cuts) {
        LameMpegAudioEncoder encoder;
        ASSERT_TRUE(encoder.Initialize(16000, 16000, 32, 3, 6912, 16));
        std::vector<uint8_t> out(4 * 6912);
        std::string mp3;
        for (int32_t at = 0, k = 0; at < total; ++k) {
            const int32_t bytes = std::min(pattern[static_cast<size_t>(k) % pattern.size()], total - at);
            int32_t produced = 0, left = 0;
            double seconds = 0;
            encoder.Encode(pcm + at, bytes, 0, out.data(), static_cast<int32_t>(out.size()), &produced, &seconds,
                           &left);
            mp3.append(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(produced));
            at += bytes;
        }
        ASSERT_FALSE(mp3.empty());
        if (reference.empty()) reference = mp3;
        EXPECT_EQ(mp3, reference) << "cut into pieces of " << pattern.front() << "...";
    }
}

}  // namespace
