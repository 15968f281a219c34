/*
 * Measures test tones: ToneAmplitude runs a one-frequency filter over a stretch of samples,
 * PeakFrequency calls it for each step of a range, and SoundingSpan finds where the sound begins
 * and ends.
 */
#include "CommonLibrary/audioVideo/tests/ToneAnalysis.h"

#include <cmath>
#include <cstdlib>

namespace mediatest {

double ToneAmplitude(const std::vector<int16_t>& samples, size_t first, size_t count, double frequency,
                     double sampleRate) {
    if (first + count > samples.size() || count == 0) return 0.0;
    const double coefficient = 2.0 * std::cos(2.0 * M_PI * frequency / sampleRate);
    double s1 = 0.0;
    double s2 = 0.0;
    for (size_t i = first; i < first + count; ++i) {
        const double s0 = samples[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // Rounding can push the power slightly below zero, where sqrt would give NaN. A tone of
    // amplitude 1000 over 160 samples has magnitude about 80000, and 2 * 80000 / 160 gives 1000
    // again.
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return 2.0 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(count);
}

double PeakFrequency(const std::vector<int16_t>& samples, size_t first, size_t count, double low, double high,
                     double step, double sampleRate) {
    double best = low;
    double bestAmplitude = -1.0;
    for (double f = low; f <= high; f += step) {
        const double amplitude = ToneAmplitude(samples, first, count, f, sampleRate);
        // The strict comparison keeps the lowest frequency on a tie, so silence yields low.
        if (amplitude > bestAmplitude) {
            bestAmplitude = amplitude;
            best = f;
        }
    }
    return best;
}

void SoundingSpan(const std::vector<int16_t>& samples, int threshold, size_t* first, size_t* last) {
    *first = *last = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(static_cast<int>(samples[i])) > threshold) {
            // Zero means nothing found yet, since a hit stores at least 1, even at index 0.
            if (*last == 0) *first = i;
            *last = i + 1;
        }
    }
}

}  // namespace mediatest
