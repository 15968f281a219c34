#include "recorder/engine/AudioResampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace {

constexpr double kTone = 1000.0;
// A continuous conversion leaves ~4e-9 of the energy outside the tone; one
// restarted per block leaves ~2e-6 (a step at every join).
constexpr double kCleanToneLimit = 1e-7;

// A continuous sine at 48000 Hz cut into pushes of pushSamples.
std::vector<int16_t> Sine(int64_t firstSample, int32_t count, double amplitude = 12000.0) {
    std::vector<int16_t> out(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        out[static_cast<size_t>(i)] =
            static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * kTone * (firstSample + i) / 48000.0)));
    return out;
}

// Share of the signal's energy that is not in the tone's DFT bin (the
// window holds a whole number of tone periods, so a clean tone leaves ~0).
double EnergyOutsideTone(const std::vector<int16_t>& x, double rate) {
    const size_t n = x.size();
    std::complex<double> bin = 0.0;
    double total = 0.0;
    for (size_t i = 0; i < n; ++i) {
        total += static_cast<double>(x[i]) * x[i];
        bin += static_cast<double>(x[i]) * std::polar(1.0, -2 * M_PI * kTone * i / rate);
    }
    const double inTone = 2.0 * std::norm(bin) / static_cast<double>(n);
    return (total - inTone) / total;
}

struct Output {
    std::vector<int16_t> samples;
    std::vector<double> times;
    int blocks = 0;
};

// Pushes seconds of the tone in pushes of pushBytes, taking every ready block.
Output RunTone(AudioResampler& resampler, int32_t pushBytes, double seconds, double startTime) {
    ChannelBufferCollection out;
    EXPECT_TRUE(out.Allocate(1, 3200, 16, 16000));
    Output result;
    const int64_t total = static_cast<int64_t>(48000 * seconds);
    for (int64_t at = 0; at < total; at += pushBytes / 2) {
        std::vector<int16_t> block = Sine(at, pushBytes / 2);
        const uint8_t* sources[] = {reinterpret_cast<const uint8_t*>(block.data())};
        bool ready = false;
        EXPECT_TRUE(resampler.Push(sources, 1, pushBytes, startTime + at / 48000.0, &ready, nullptr));
        while (resampler.IsBlockReady()) {
            EXPECT_TRUE(resampler.GetOutput(out));
            const SimpleBuffer* b = out.GetBufferForChannel(0);
            EXPECT_EQ(b->GetBufferSizeInBytes(), 3200);
            result.samples.insert(result.samples.end(), b->GetData(), b->GetData() + 1600);
            result.times.push_back(b->GetStartTime());
            ++result.blocks;
        }
    }
    return result;
}

TEST(AudioResampler, JoinedBlocksFormOneCleanTone) {
    AudioResampler resampler;
    int32_t outputBytes = 0;
    ASSERT_TRUE(resampler.Initialize(MakePcmFormat(48000, 1, 16), MakePcmFormat(16000, 1, 16), 1, 0.1,
                                     &outputBytes));
    EXPECT_EQ(outputBytes, 3200);
    const Output out = RunTone(resampler, 9600, 2.2, 1700000000.0);
    // At most one block is held back by the filter's look-ahead.
    EXPECT_GE(out.blocks, 21);
    ASSERT_GE(out.samples.size(), 16000u + 1600u);
    // One second after the first block, across ten block joins.
    const std::vector<int16_t> second(out.samples.begin() + 1600, out.samples.begin() + 1600 + 16000);
    EXPECT_LT(EnergyOutsideTone(second, 16000.0), kCleanToneLimit);
}

TEST(AudioResampler, TheSameInputGivesTheSameSamples) {
    // A recording made twice from one source must not differ (no random dither).
    std::vector<int16_t> runs[2];
    for (auto& run : runs) {
        AudioResampler resampler;
        ASSERT_TRUE(resampler.Initialize(MakePcmFormat(48000, 1, 16), MakePcmFormat(16000, 1, 16), 1, 0.1, nullptr));
        run = RunTone(resampler, 9600, 1.0, 0.0).samples;
    }
    ASSERT_FALSE(runs[0].empty());
    EXPECT_EQ(runs[0], runs[1]);
}

TEST(AudioResampler, RestartingPerBlockWouldClick) {
    // The measure above must catch a converter that starts afresh per block.
    std::vector<int16_t> joined;
    for (int block = 0; block < 11; ++block) {
        AudioResampler fresh;
        ASSERT_TRUE(fresh.Initialize(MakePcmFormat(48000, 1, 16), MakePcmFormat(16000, 1, 16), 1, 0.1, nullptr));
        ChannelBufferCollection out;
        ASSERT_TRUE(out.Allocate(1, 3200, 16, 16000));
        // The block alone, padded with silence to push it through the filter.
        std::vector<int16_t> in = Sine(block * 4800, 4800);
        in.resize(4800 * 2, 0);
        const uint8_t* sources[] = {reinterpret_cast<const uint8_t*>(in.data())};
        ASSERT_TRUE(fresh.Push(sources, 1, 9600 * 2, 0.0, nullptr, nullptr));
        ASSERT_TRUE(fresh.GetOutput(out));
        const int16_t* b = out.GetBufferForChannel(0)->GetData();
        joined.insert(joined.end(), b, b + 1600);
    }
    const std::vector<int16_t> second(joined.begin() + 1600, joined.begin() + 1600 + 16000);
    EXPECT_GT(EnergyOutsideTone(second, 16000.0), kCleanToneLimit);
}

TEST(AudioResampler, BlocksCarryTheTimeOfTheirFirstSample) {
    AudioResampler resampler;
    ASSERT_TRUE(resampler.Initialize(MakePcmFormat(48000, 1, 16), MakePcmFormat(16000, 1, 16), 1, 0.1, nullptr));
    const double start = 1713809130.25;
    // Captured blocks of 4000 bytes: the output blocks do not line up with them.
    const Output out = RunTone(resampler, 4000, 3.0, start);
    ASSERT_GE(out.blocks, 28);
    for (int k = 0; k < out.blocks; ++k) EXPECT_NEAR(out.times[static_cast<size_t>(k)], start + 0.1 * k, 1e-6) << k;
    EXPECT_LT(EnergyOutsideTone(std::vector<int16_t>(out.samples.begin() + 1600, out.samples.begin() + 17600), 16000.0), kCleanToneLimit);
}

TEST(AudioResampler, ReportsTheInputStillMissingForTheBlock) {
    AudioResampler resampler;
    ASSERT_TRUE(resampler.Initialize(MakePcmFormat(48000, 1, 16), MakePcmFormat(16000, 1, 16), 1, 0.1, nullptr));
    std::vector<int16_t> block = Sine(0, 2000);
    const uint8_t* sources[] = {reinterpret_cast<const uint8_t*>(block.data())};
    const int32_t expected[] = {9600, 5600, 1600, 7200};
    for (int32_t want : expected) {
        int32_t space = -1;
        ASSERT_TRUE(resampler.Push(sources, 1, 4000, 0.0, nullptr, &space));
        EXPECT_EQ(space, want);
    }
}

TEST(AudioResampler, EqualRatesPassSamplesThrough) {
    AudioResampler resampler;
    int32_t bytes = 0;
    ASSERT_TRUE(resampler.Initialize(MakePcmFormat(16000, 1, 16), MakePcmFormat(16000, 1, 16), 2, 0.1, &bytes));
    EXPECT_EQ(bytes, 3200);
    std::vector<int16_t> a(1600), b(1600);
    for (int i = 0; i < 1600; ++i) {
        a[static_cast<size_t>(i)] = static_cast<int16_t>(i * 7);
        b[static_cast<size_t>(i)] = static_cast<int16_t>(-i);
    }
    const uint8_t* sources[] = {reinterpret_cast<const uint8_t*>(a.data()), reinterpret_cast<const uint8_t*>(b.data())};
    bool ready = false;
    ASSERT_TRUE(resampler.Push(sources, 2, 3200, 42.0, &ready, nullptr));
    EXPECT_TRUE(ready);
    ChannelBufferCollection out;
    ASSERT_TRUE(out.Allocate(2, 3200, 16, 16000));
    ASSERT_TRUE(resampler.GetOutput(out));
    EXPECT_EQ(std::vector<int16_t>(out.GetBufferForChannel(0)->GetData(), out.GetBufferForChannel(0)->GetData() + 1600), a);
    EXPECT_EQ(std::vector<int16_t>(out.GetBufferForChannel(1)->GetData(), out.GetBufferForChannel(1)->GetData() + 1600), b);
    EXPECT_DOUBLE_EQ(out.GetBufferForChannel(1)->GetStartTime(), 42.0);
}

TEST(AudioResampler, RefusesMismatchedTargetsAndFormats) {
    AudioResampler resampler;
    ASSERT_TRUE(resampler.Initialize(MakePcmFormat(16000, 1, 16), MakePcmFormat(16000, 1, 16), 1, 0.1, nullptr));
    std::vector<int16_t> a(1600, 3);
    const uint8_t* sources[] = {reinterpret_cast<const uint8_t*>(a.data())};
    ASSERT_TRUE(resampler.Push(sources, 1, 3200, 7.0, nullptr, nullptr));
    ChannelBufferCollection wrong;
    ASSERT_TRUE(wrong.Allocate(2, 3200, 16, 16000));
    EXPECT_FALSE(resampler.GetOutput(wrong));
    EXPECT_DOUBLE_EQ(resampler.GetBlockTime(), 0.0);
    EXPECT_TRUE(resampler.IsBlockReady());

    AudioResampler eightBit;
    EXPECT_FALSE(eightBit.Initialize(MakePcmFormat(48000, 1, 8), MakePcmFormat(16000, 1, 16), 1, 0.1, nullptr));
    EXPECT_FALSE(eightBit.IsOpen());
}

}  // namespace
