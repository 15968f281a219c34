#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace mediatest {

// Amplitude of the sinusoid at frequency in samples[first, first + count)
// (Goertzel), in sample units: a full tone of amplitude A gives about A.
double ToneAmplitude(const std::vector<int16_t>& samples, size_t first, size_t count, double frequency,
                     double sampleRate);
// The frequency between low and high (steps of step Hz) with the largest amplitude.
double PeakFrequency(const std::vector<int16_t>& samples, size_t first, size_t count, double low, double high,
                     double step, double sampleRate);
// Index of the first and one past the last sample whose magnitude passes
// threshold; first == last when none does.
void SoundingSpan(const std::vector<int16_t>& samples, int threshold, size_t* first, size_t* last);

}  // namespace mediatest
