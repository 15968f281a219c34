#pragma once
#include <cstdint>
#include <vector>

// The three measurements over the windows of one block, in the same unit.
struct AudioPowerMeasurements {
    float largest = 0.0f;   // the loudest window (the block's level)
    float mean = 0.0f;      // the mean of the window levels
    float smallest = 0.0f;  // the quietest window
};

// Audio level in thousandths of full scale: the largest, over windows of
// windowSeconds, of the RMS about the window's mean, / 32767 × 1000. Meters,
// voice activity and mixing all use this unit (0 silence or DC, 1000 for a
// full-scale square wave).
void ComputeAudioPowerLevels(const int16_t* samples, int32_t sampleCount, double samplesPerSecond,
                             double windowSeconds, float* level);
// The same walk over the windows, keeping all of it: the three measurements
// and, when levels is not null, every window's level in order (levels is
// replaced). All measurements are 0 when no window was measured.
void ComputeAudioPowerLevels(const int16_t* samples, int32_t sampleCount, double samplesPerSecond,
                             double windowSeconds, AudioPowerMeasurements* measurements,
                             std::vector<float>* levels);
// The level of one window of count samples (count >= 1; 0 for count < 1).
float ComputeWindowLevel(const int16_t* samples, int32_t count);
