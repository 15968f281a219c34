#pragma once
#include <cstdint>

// Audio level in thousandths of full scale: the largest, over windows of
// windowSeconds, of the RMS about the window's mean, / 32767 × 1000. Meters,
// voice activity and mixing all use this unit (0 silence or DC, 1000 for a
// full-scale square wave).
void ComputeAudioPowerLevels(const int16_t* samples, int32_t sampleCount, double samplesPerSecond,
                             double windowSeconds, float* level);
// The level of one window of count samples (count >= 1; 0 for count < 1).
float ComputeWindowLevel(const int16_t* samples, int32_t count);
