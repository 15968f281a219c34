#pragma once
#include <cstdint>

#include "recorder/engine/WaveFormat.h"

struct soxr;

// Streaming rate converter for 16-bit PCM, one filter state per channel that
// runs on across calls, so consecutive blocks join without clicks. Output is
// time-aligned with input (the filter's delay is not in the output). Equal
// rates copy samples through unchanged.
class CAudioConverter {
public:
    CAudioConverter() = default;
    ~CAudioConverter();
    CAudioConverter(const CAudioConverter&) = delete;
    CAudioConverter& operator=(const CAudioConverter&) = delete;

    // Both formats must be 16-bit PCM; their channel fields are ignored, the
    // converter runs channelCount separate channels.
    bool Initialize(const WaveFormatEx& input, const WaveFormatEx& output, int32_t channelCount);
    // Converts up to inputSamples samples from every sources[c] into
    // outputs[c] (at most outputCapacity samples each). inputDone receives the
    // input samples taken; the result is the output samples written per
    // channel, or -1 on a converter error.
    int32_t Convert(const int16_t* const* sources, int32_t inputSamples, int16_t* const* outputs,
                    int32_t outputCapacity, int32_t* inputDone);
    // Ends the input for now: writes into outputs (at most outputCapacity
    // samples each) the converted samples the filter still holds; call again
    // until it returns 0. -1 on a converter error. Restart before the next
    // Convert.
    int32_t Drain(int16_t* const* outputs, int32_t outputCapacity);
    // After a Drain: the next Convert starts a new stream.
    bool Restart();
    void Close();
    bool IsOpen() const { return open_; }
    void GetInputFormat(WaveFormatEx* out) const { *out = input_; }
    void GetOutputFormat(WaveFormatEx* out) const { *out = output_; }
    int32_t GetChannelCount() const { return channels_; }

private:
    WaveFormatEx input_;
    WaveFormatEx output_;
    int32_t channels_ = 0;
    soxr* soxr_ = nullptr;
    bool open_ = false;
};
