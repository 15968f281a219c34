/*
 * Runs one soxr stream for all channels, or plain copying when both rates are equal. An open
 * converter with a null soxr_ is the copying case, so the methods check open_ before they look at
 * soxr_. After Initialize, Convert is called repeatedly; Drain and then Restart end one stream and
 * begin the next with the same resampler.
 */
#include "recorder/engine/CAudioConverter.h"

#include <soxr.h>

#include <algorithm>
#include <cstring>

CAudioConverter::~CAudioConverter() { Close(); }

bool CAudioConverter::Initialize(const WaveFormatEx& input, const WaveFormatEx& output,
                                 int32_t channelCount) {
    // Closing first frees the resampler of an earlier Initialize and leaves the converter closed
    // if the new formats are refused.
    Close();
    if (input.wFormatTag != 1 || output.wFormatTag != 1 || input.wBitsPerSample != 16 ||
        output.wBitsPerSample != 16 || input.nSamplesPerSec == 0 || output.nSamplesPerSec == 0 ||
        channelCount <= 0)
        return false;
    input_ = input;
    output_ = output;
    channels_ = channelCount;
    if (input.nSamplesPerSec != output.nSamplesPerSec) {
        soxr_error_t error = nullptr;
        // No dither: soxr seeds its dither from the clock, so the same input
        // would give different samples (and MP3 bytes) on every run.
        soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_S, SOXR_INT16_S);
        io.flags |= SOXR_NO_DITHER;
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        // One thread: the converter runs inside the capture callback.
        const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        soxr_ = soxr_create(input.nSamplesPerSec, output.nSamplesPerSec,
                            static_cast<unsigned>(channelCount), &error, &io, &quality, &runtime);
        if (error || !soxr_) {
            if (soxr_) soxr_delete(soxr_);
            soxr_ = nullptr;
            return false;
        }
    }
    open_ = true;
    return true;
}

int32_t CAudioConverter::Convert(const int16_t* const* sources, int32_t inputSamples,
                                 int16_t* const* outputs, int32_t outputCapacity, int32_t* inputDone) {
    if (inputDone) *inputDone = 0;
    if (!open_ || !sources || !outputs || inputSamples < 0 || outputCapacity < 0) return -1;
    if (!soxr_) {
        // The smaller side decides: 1000 samples offered with room for 600 take and produce 600,
        // and the caller must offer the other 400 again.
        const int32_t count = std::min(inputSamples, outputCapacity);
        for (int32_t c = 0; c < channels_; ++c)
            std::memcpy(outputs[c], sources[c], static_cast<size_t>(count) * sizeof(int16_t));
        if (inputDone) *inputDone = count;
        return count;
    }
    size_t done = 0;
    size_t produced = 0;
    // soxr may take input and produce nothing while its filter fills, so a result of 0 is not an
    // error. The split sample type set in Initialize is what lets both sides be arrays with one
    // pointer per channel.
    const soxr_error_t error =
        soxr_process(soxr_, reinterpret_cast<soxr_in_t>(sources), static_cast<size_t>(inputSamples), &done,
                     reinterpret_cast<soxr_out_t>(const_cast<int16_t**>(outputs)), static_cast<size_t>(outputCapacity), &produced);
    if (error) return -1;
    if (inputDone) *inputDone = static_cast<int32_t>(done);
    return static_cast<int32_t>(produced);
}

int32_t CAudioConverter::Drain(int16_t* const* outputs, int32_t outputCapacity) {
    if (!open_ || !outputs || outputCapacity < 0) return -1;
    if (!soxr_) return 0;  // nothing is held when the rates are equal
    size_t produced = 0;
    // A null input tells soxr that the signal has ended, which makes it release the samples its
    // filter was holding back.
    const soxr_error_t error = soxr_process(soxr_, nullptr, 0, nullptr,
                                            reinterpret_cast<soxr_out_t>(const_cast<int16_t**>(outputs)),
                                            static_cast<size_t>(outputCapacity), &produced);
    if (error) return -1;
    return static_cast<int32_t>(produced);
}

bool CAudioConverter::Restart() {
    if (!open_) return false;
    // soxr_clear returns null on success and keeps the rates and quality. Copying has no state to
    // reset, so it succeeds at once.
    return !soxr_ || soxr_clear(soxr_) == nullptr;
}

void CAudioConverter::Close() {
    if (soxr_) soxr_delete(soxr_);
    // Resetting the pointer makes a second Close harmless, as when the destructor follows an
    // explicit one.
    soxr_ = nullptr;
    open_ = false;
}
