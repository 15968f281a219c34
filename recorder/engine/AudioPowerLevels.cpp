/*
 * Measures the loudness of 16-bit audio by cutting a block into windows, taking each window's RMS
 * about its own mean, and reducing those levels to the largest, mean and smallest. The overload
 * with a single result runs the same walk and keeps only the largest. No state survives a call.
 */
#include "recorder/engine/AudioPowerLevels.h"

#include <algorithm>
#include <cmath>

float ComputeWindowLevel(const int16_t* samples, int32_t count) {
    if (count < 1 || !samples) return 0.0f;
    int64_t total = 0;
    for (int32_t i = 0; i < count; ++i) total += samples[i];
    // Truncating integer mean, as the stored levels were computed.
    const int32_t mean = static_cast<int32_t>(total / count);
    float sum = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        // Subtracting the mean removes a constant offset: samples that are all 500 give 0, while
        // 1000 and -1000 have mean 0 and RMS 1000, a level of about 30.5.
        const float difference = static_cast<float>(samples[i] - mean);
        sum = static_cast<float>(sum + static_cast<double>(difference) * difference);
    }
    const float rms = std::sqrt(sum / static_cast<float>(count));
    return rms / 32767.0f * 1000.0f;
}

void ComputeAudioPowerLevels(const int16_t* samples, int32_t sampleCount, double samplesPerSecond,
                             double windowSeconds, AudioPowerMeasurements* measurements,
                             std::vector<float>* levels) {
    AudioPowerMeasurements result;
    std::vector<float> windowLevels;
    const int32_t windowSamples = static_cast<int32_t>(samplesPerSecond * windowSeconds);
    if (samples && sampleCount > 0 && windowSamples >= 1) {
        // The extra window covers a short tail. 5000 samples at 8000 per second with 0.25 s
        // windows give 2.5, so 3 windows of 2000, 2000 and 1000 samples; with 4000 samples the
        // check on taken ends the loop after two.
        const int32_t windows =
            static_cast<int32_t>(sampleCount / samplesPerSecond / windowSeconds) + 1;
        int32_t taken = 0;
        double sum = 0.0;
        for (int32_t w = 0; w < windows && taken < sampleCount; ++w) {
            const int32_t count = std::min(windowSamples, sampleCount - taken);
            const float windowLevel = ComputeWindowLevel(samples + taken, count);
            if (result.largest == 0.0f || result.largest < windowLevel) result.largest = windowLevel;
            // The first window must be accepted unconditionally, because smallest starts at 0 and
            // no level is below that.
            if (windowLevels.empty() || windowLevel < result.smallest) result.smallest = windowLevel;
            sum += windowLevel;
            windowLevels.push_back(windowLevel);
            taken += windowSamples;
        }
        if (!windowLevels.empty()) result.mean = static_cast<float>(sum / windowLevels.size());
    }
    if (measurements) *measurements = result;
    if (levels) *levels = std::move(windowLevels);
}

void ComputeAudioPowerLevels(const int16_t* samples, int32_t sampleCount, double samplesPerSecond,
                             double windowSeconds, float* level) {
    if (!level) return;
    AudioPowerMeasurements measurements;
    ComputeAudioPowerLevels(samples, sampleCount, samplesPerSecond, windowSeconds, &measurements, nullptr);
    *level = measurements.largest;
}
