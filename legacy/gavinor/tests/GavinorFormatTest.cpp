// The format type table and the converter as libGavinor.so exports them.
#include <gtest/gtest.h>

extern "C" {
#include <bcg729/encoder.h>
}

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "legacy/gavinor/AudioConverter.h"
#include "legacy/gavinor/FormatTable.h"
#include "legacy/gavinor/tests/WavFixture.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using gavinor::CAudioConverter;

// A record written out byte by byte: tag, channels, rate, bytes per second,
// block align, bits, extra count, extra bytes.
std::string Record(uint16_t tag, uint32_t rate, uint32_t bytesPerSecond, uint16_t align, uint16_t bits,
                   std::vector<uint8_t> extra) {
    std::string out;
    auto put = [&out](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    put(tag, 2);
    put(1, 2);
    put(rate, 4);
    put(bytesPerSecond, 4);
    put(align, 2);
    put(bits, 2);
    put(static_cast<uint32_t>(extra.size()), 2);
    for (uint8_t b : extra) out.push_back(static_cast<char>(b));
    return out;
}

std::vector<uint8_t> Mp3Extra(uint16_t blockSize, uint16_t framesPerBlock, uint16_t delay) {
    return {1, 0, 2, 0, 0, 0, static_cast<uint8_t>(blockSize), static_cast<uint8_t>(blockSize >> 8),
            static_cast<uint8_t>(framesPerBlock), 0, static_cast<uint8_t>(delay), static_cast<uint8_t>(delay >> 8)};
}

std::string TableRecord(int index) {
    const gavinor::WaveFormatEx* format = gavinor::GetFormatFromTypeIndex(index);
    return std::string(reinterpret_cast<const char*>(format), gavinor::GetFormatRecordSize(format));
}

TEST(GavinorFormatTable, RecordsMatchTheWrittenOutTableByteForByte) {
    const struct {
        int index;
        std::string bytes;
    } expected[] = {
        {0, Record(1, 8000, 16000, 2, 16, {})},
        {1, Record(1, 11025, 22050, 2, 16, {})},
        {2, Record(1, 16000, 32000, 2, 16, {})},
        {3, Record(1, 22050, 44100, 2, 16, {})},
        {4, Record(1, 44100, 88200, 2, 16, {})},
        {5, Record(1, 48000, 96000, 2, 16, {})},
        {6, Record(6, 8000, 8000, 1, 8, {})},
        {7, Record(7, 8000, 8000, 1, 8, {})},
        {49, Record(0x31, 8000, 1625, 65, 0, {0x40, 0x01})},
        {66, Record(0x42, 8000, 800, 24, 0, {0x02, 0x00, 0xce, 0x9a, 0x32, 0xf7, 0xa2, 0xae, 0xde, 0xac})},
        {100, Record(0x55, 8000, 2000, 1, 0, Mp3Extra(144, 1, 1393))},
        {101, Record(0x55, 11025, 2500, 1, 0, Mp3Extra(260, 2, 1393))},
        {102, Record(0x55, 16000, 4000, 1, 0, Mp3Extra(144, 1, 1393))},
        {103, Record(0x55, 22050, 4000, 1, 0, Mp3Extra(104, 1, 1393))},
        {104, Record(0x55, 22050, 4000, 1, 0, Mp3Extra(104, 1, 1460))},
        {105, Record(0x55, 24000, 4000, 1, 0, Mp3Extra(96, 1, 1460))},
        {307, Record(0x133, 8000, 1000, 10, 0, {0, 0, 0, 0})},
    };
    for (const auto& e : expected) EXPECT_EQ(TableRecord(e.index), e.bytes) << "index " << e.index;
    // Indexes the table lacks answer the 8000 Hz PCM record.
    for (int index : {8, -1, 50, 106, 308, 100000}) EXPECT_EQ(TableRecord(index), expected[0].bytes) << index;
}

TEST(GavinorFormatTable, RateQueries) {
    const struct {
        int rate, pcm, mp3;
    } rates[] = {{8000, 0, 100}, {11025, 1, 101}, {16000, 2, 102}, {22050, 3, 103},
                 {44100, 4, 104}, {48000, 5, 105}, {32000, 2, 102}, {0, 2, 102}};
    for (const auto& r : rates) {
        EXPECT_EQ(gavinor::GetPCMTypeIndexFromRate(r.rate), r.pcm) << r.rate;
        EXPECT_EQ(gavinor::GetMP3TypeIndexFromRate(r.rate), r.mp3) << r.rate;
    }
    // 44100 Hz sources are stored at half the rate.
    EXPECT_EQ(gavinor::GetFormatFromTypeIndex(gavinor::GetMP3TypeIndexFromRate(44100))->nSamplesPerSec, 22050u);
    const struct {
        int index, rate;
    } samples[] = {{0, 8000},    {1, 11025}, {2, 16000}, {3, 22050}, {4, 44100}, {5, 48000},  {6, 8000},
                   {7, 8000},    {49, 8000}, {66, 8000}, {307, 8000}, {100, 16000}, {102, 16000}, {105, 16000},
                   {8, 16000},   {-3, 16000}};
    for (const auto& s : samples) EXPECT_EQ(gavinor::GetSampleRateFromTypeIndex(s.index), s.rate) << s.index;
}

// A wave file's data decoded by the converter in pieces of 1, 2 and 3
// blocks, each destination sized by the converter: the samples.
std::vector<int16_t> ConvertInPieces(const std::string& data, int index) {
    CAudioConverter converter(index, 0);
    EXPECT_TRUE(converter.IsOpen());
    if (!converter.IsOpen()) return {};
    const uint32_t block = converter.GetSourceFormat()->nBlockAlign;
    std::string pcm;
    size_t at = 0;
    int piece = 0;
    while (at + block <= data.size()) {
        const uint32_t bytes = std::min<uint32_t>(block * (1 + piece++ % 3), data.size() - at);
        std::vector<uint8_t> out(converter.GetOutputSize(bytes));
        const int32_t written = converter.Convert(reinterpret_cast<const uint8_t*>(data.data()) + at, bytes,
                                                  out.data(), out.size(), CAudioConverter::kConvertBlockAlign);
        EXPECT_EQ(written, static_cast<int32_t>(out.size()));
        pcm.append(reinterpret_cast<const char*>(out.data()), std::max(written, 0));
        at += bytes / block * block;
    }
    return gavinor_test::Samples(pcm);
}

size_t DifferingSamples(const std::vector<int16_t>& got, const std::vector<int16_t>& want) {
    size_t differing = got.size() > want.size() ? got.size() - want.size() : want.size() - got.size();
    for (size_t i = 0; i < std::min(got.size(), want.size()); ++i) differing += got[i] != want[i];
    return differing;
}

// A sox-made file of the encoding, decoded by the converter and by sox: the
// same samples.
void ExpectConvertsLikeSox(const std::string& encoding, int index) {
    testsupport::TempDir dir;
    const std::string wav = dir.file("in.wav");
    // A swept tone with noise, so every code range is exercised.
    ASSERT_EQ(gavinor_test::Run("/usr/bin/sox", {"-n", "-r", "8000", "-c", "1", "-e", encoding, wav, "synth", "3",
                                                 "sine", "200-3000", "whitenoise", "vol", "0.4"}),
              0);
    const std::string expected = gavinor_test::SoxDecode(wav, dir.file("out.raw"));
    const std::string data = gavinor_test::WavData(testsupport::ReadWholeFile(wav));
    ASSERT_FALSE(expected.empty());
    ASSERT_FALSE(data.empty());
    const std::vector<int16_t> got = ConvertInPieces(data, index), want = gavinor_test::Samples(expected);
    EXPECT_EQ(got.size(), want.size()) << encoding;
    EXPECT_EQ(DifferingSamples(got, want), 0u) << encoding;
}

TEST(GavinorAudioConverter, GsmALawAndMuLawDecodeAsSoxDoes) {
    ExpectConvertsLikeSox("gsm-full-rate", 49);
    ExpectConvertsLikeSox("a-law", 6);
    ExpectConvertsLikeSox("u-law", 7);
}

double ToneEnergy(const std::vector<int16_t>& samples, double frequency) {
    // Goertzel over the whole signal.
    const double k = 2.0 * std::cos(2.0 * M_PI * frequency / 8000.0);
    double s1 = 0, s2 = 0;
    for (int16_t x : samples) {
        const double s0 = x + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

TEST(GavinorAudioConverter, G729FramesDecodeToTheTone) {
    // One second of a 1 kHz tone through the G.729 encoder, 10 bytes per 80 samples.
    bcg729EncoderChannelContextStruct* encoder = initBcg729EncoderChannel(0);
    ASSERT_NE(encoder, nullptr);
    std::vector<uint8_t> coded;
    for (int frame = 0; frame < 100; ++frame) {
        int16_t samples[80];
        for (int i = 0; i < 80; ++i)
            samples[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 1000 * (frame * 80 + i) / 8000.0));
        uint8_t bits[10] = {};
        uint8_t length = 0;
        bcg729Encoder(encoder, samples, bits, &length);
        ASSERT_EQ(length, 10);
        coded.insert(coded.end(), bits, bits + 10);
    }
    closeBcg729EncoderChannel(encoder);

    CAudioConverter converter(307, 0);
    ASSERT_TRUE(converter.IsOpen());
    EXPECT_EQ(converter.GetOutputSize(1000), 16000u);
    EXPECT_EQ(converter.GetInputSize(16000), 1000u);
    std::vector<uint8_t> pcm(16000);
    ASSERT_EQ(converter.Convert(coded.data(), coded.size(), pcm.data(), pcm.size(), 0), 16000);
    std::string bytes(pcm.begin(), pcm.end());
    const std::vector<int16_t> samples = gavinor_test::Samples(bytes);
    const double tone = ToneEnergy(samples, 1000), off = ToneEnergy(samples, 2500) + ToneEnergy(samples, 400);
    EXPECT_GT(tone, 100 * off);
}

TEST(GavinorAudioConverter, G7231FilesOfTheFfmpegEncoderDecodeAsTheFfmpegCommandDoes) {
    testsupport::TempDir dir;
    const std::string wav = dir.file("in.wav");
    // A sweep with noise and a stretch of silence, so the decoder meets
    // voiced, unvoiced and quiet frames.
    const char* const signal = "(0.4*sin(2*PI*(150+400*t)*t)+0.15*(random(0)-0.5))*(1+sgn(3-t))/2";
    ASSERT_TRUE(gavinor_test::FfmpegG7231Wav(wav, 4, signal));
    const std::string bytes = testsupport::ReadWholeFile(wav);
    // The encoder's wave file carries exactly the table's record for index
    // 66 (the format tag the readers check, and every other field).
    ASSERT_GE(bytes.size(), 20u + 28u);
    ASSERT_EQ(bytes.compare(12, 4, "fmt "), 0);
    EXPECT_EQ(bytes.substr(20, 28), TableRecord(66));
    const std::string data = gavinor_test::WavData(bytes);
    ASSERT_EQ(data.size() % 24, 0u);
    ASSERT_GE(data.size(), 4u * 800u);

    const std::string expected = gavinor_test::FfmpegDecode(wav, dir.file("out.raw"));
    ASSERT_FALSE(expected.empty());
    const std::vector<int16_t> got = ConvertInPieces(data, 66), want = gavinor_test::Samples(expected);
    EXPECT_EQ(got.size(), data.size() / 24 * 240);
    EXPECT_EQ(got.size(), want.size());
    EXPECT_EQ(DifferingSamples(got, want), 0u);

    CAudioConverter converter(66, 0);
    ASSERT_TRUE(converter.IsOpen());
    EXPECT_EQ(converter.GetOutputSize(24 * 8 + 23), 480u * 8);
    EXPECT_EQ(converter.GetInputSize(480 * 8 + 479), 24u * 8);
}

TEST(GavinorAudioConverter, EveryG7231BlockIsOneFrameWhateverItsKind) {
    // A block holds one frame of the kind its first byte's low bits name:
    // 6.3 and 5.3 kbit/s, a silence description, an untransmitted frame.
    // Each block gives one frame's 240 samples, damaged ones included, and
    // the decoder keeps step with the blocks.
    CAudioConverter converter(66, 0);
    ASSERT_TRUE(converter.IsOpen());
    std::vector<uint8_t> block(24), pcm(480 * 2);
    uint32_t seed = 12345;
    for (int round = 0; round < 64; ++round) {
        for (uint8_t& b : block) {
            seed = seed * 1103515245 + 12345;
            b = static_cast<uint8_t>(seed >> 16);
        }
        block[0] = static_cast<uint8_t>((block[0] & ~3) | (round & 3));
        EXPECT_EQ(converter.Convert(block.data(), 24, pcm.data(), pcm.size(), 0), 480) << round;
    }
    // Two blocks in one call are two frames.
    std::vector<uint8_t> two(48, 0x01);
    EXPECT_EQ(converter.Convert(two.data(), 48, pcm.data(), pcm.size(), CAudioConverter::kConvertStart), 960);
}

TEST(GavinorAudioConverter, PairsThatDoNotConvertAnswerZero) {
    // MP3, PCM to PCM, codec to codec, codec to another rate.
    const int pairs[][2] = {{102, 0}, {0, 0}, {2, 0}, {6, 7}, {49, 2}, {66, 2}, {0, 6}, {8, 0}};
    uint8_t source[650] = {};
    uint8_t destination[6400];
    for (const auto& pair : pairs) {
        CAudioConverter converter(pair[0], pair[1]);
        EXPECT_FALSE(converter.IsOpen()) << pair[0] << "->" << pair[1];
        EXPECT_FALSE(converter.Open());
        EXPECT_EQ(converter.Convert(source, sizeof source, destination, sizeof destination, 0), 0);
        EXPECT_EQ(converter.GetOutputSize(650), 0u);
        EXPECT_EQ(converter.GetInputSize(6400), 0u);
    }
}

TEST(GavinorAudioConverter, ConvertsOnlyWholeBlocksThatFitAndRestartsOnRequest) {
    CAudioConverter converter(49, 0);
    ASSERT_TRUE(converter.IsOpen());
    EXPECT_EQ(converter.GetOutputSize(64), 0u);
    EXPECT_EQ(converter.GetOutputSize(131), 1280u);
    EXPECT_EQ(converter.GetInputSize(1279), 65u);
    std::vector<uint8_t> source(130, 0x5A), first(1280), again(1280);
    // A destination of one and a half blocks takes one block.
    EXPECT_EQ(converter.Convert(source.data(), 130, first.data(), 960, 0), 640);
    EXPECT_EQ(converter.Convert(source.data(), 64, first.data(), 1280, 0), 0);
    // The decoder carries its state: the same bytes decode otherwise later in
    // the stream, and alike once restarted.
    ASSERT_EQ(converter.Convert(source.data(), 130, first.data(), 1280, CAudioConverter::kConvertStart), 1280);
    ASSERT_EQ(converter.Convert(source.data(), 130, again.data(), 1280, 0), 1280);
    EXPECT_NE(first, again);
    ASSERT_EQ(converter.Convert(source.data(), 130, again.data(), 1280, CAudioConverter::kConvertStart), 1280);
    EXPECT_EQ(first, again);
    // A reloaded and reopened converter starts afresh too.
    converter.LoadFormats();
    ASSERT_TRUE(converter.Open());
    ASSERT_EQ(converter.Convert(source.data(), 130, again.data(), 1280, 0), 1280);
    EXPECT_EQ(first, again);
}

}  // namespace
