#include "recorder/engine/AudioPowerLevels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

float LevelOf(const std::vector<int16_t>& samples) {
    float level = -1.0f;
    ComputeAudioPowerLevels(samples.data(), static_cast<int32_t>(samples.size()), 16000.0, 0.01, &level);
    return level;
}

TEST(AudioPowerLevels, ReferenceSignals) {
    std::vector<int16_t> silence(3200, 0), dc(3200, 12000), square(3200);
    for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 8) % 2 ? 32767 : -32767;
    EXPECT_FLOAT_EQ(LevelOf(silence), 0.0f);
    EXPECT_FLOAT_EQ(LevelOf(dc), 0.0f);  // the mean is removed
    EXPECT_NEAR(LevelOf(square), 1000.0f, 0.01f);
    std::vector<int16_t> sine(3200);
    for (size_t i = 0; i < sine.size(); ++i) sine[i] = static_cast<int16_t>(10000 * std::sin(2 * M_PI * 500 * i / 16000.0));
    EXPECT_NEAR(LevelOf(sine), 10000 / std::sqrt(2.0) / 32767 * 1000, 0.5);
}

TEST(AudioPowerLevels, TakesTheLoudestWindow) {
    // 20 windows of 160 samples; only window 13 is loud, and the last sample
    // of the block still belongs to a measured window.
    std::vector<int16_t> block(3200, 0);
    for (int i = 13 * 160; i < 14 * 160; ++i) block[i] = (i % 2) ? 3276 : -3276;
    EXPECT_NEAR(LevelOf(block), 100.0f, 0.05f);
    std::vector<int16_t> tail(3200, 0);
    tail[3199] = 32767;
    tail[3198] = -32767;
    EXPECT_GT(LevelOf(tail), 0.0f);
}

TEST(AudioPowerLevels, ThreeMeasurementsAndEveryWindowsLevel) {
    // 2.5 windows of 160 samples: loud, silent, then a half window at a tenth.
    std::vector<int16_t> block(400, 0);
    for (int i = 0; i < 160; ++i) block[i] = (i % 2) ? 32767 : -32767;
    for (int i = 320; i < 400; ++i) block[i] = (i % 2) ? 3277 : -3277;
    AudioPowerMeasurements m;
    std::vector<float> levels = {42.0f};  // replaced, not appended to
    ComputeAudioPowerLevels(block.data(), 400, 16000.0, 0.01, &m, &levels);
    ASSERT_EQ(levels.size(), 3u);
    EXPECT_NEAR(levels[0], 1000.0f, 0.01f);
    EXPECT_FLOAT_EQ(levels[1], 0.0f);
    EXPECT_NEAR(levels[2], 100.0f, 0.05f);
    EXPECT_FLOAT_EQ(m.largest, levels[0]);
    EXPECT_FLOAT_EQ(m.smallest, 0.0f);
    EXPECT_NEAR(m.mean, (levels[0] + levels[2]) / 3, 0.01f);
    EXPECT_FLOAT_EQ(LevelOf(block), m.largest);  // the one-level form is the largest

    AudioPowerMeasurements none{1, 2, 3};
    ComputeAudioPowerLevels(nullptr, 400, 16000.0, 0.01, &none, &levels);
    EXPECT_EQ(none.largest + none.mean + none.smallest, 0.0f);
    EXPECT_TRUE(levels.empty());
}

TEST(AudioPowerLevels, WindowLevelOfShortInput) {
    const int16_t one[] = {500};
    EXPECT_FLOAT_EQ(ComputeWindowLevel(one, 1), 0.0f);
    EXPECT_FLOAT_EQ(ComputeWindowLevel(one, 0), 0.0f);
    float level = -1.0f;
    ComputeAudioPowerLevels(one, 1, 50.0, 0.01, &level);  // a window shorter than a sample
    EXPECT_FLOAT_EQ(level, 0.0f);
}

}  // namespace
