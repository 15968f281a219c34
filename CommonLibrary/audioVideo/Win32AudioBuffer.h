#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "CommonLibrary/audioVideo/AudioChunkWithCorrelatedVideoFrame.h"
#include "platform/audio/pcm_output.h"

// One piece prepared for the output device: the pair (owned) and the samples
// the device is to play, at first all of the audio chunk's buffer. The
// device reads the samples until it reports the buffer done, so a buffer is
// deleted only after that report (or once the device is closed).
class Win32AudioBuffer {
public:
    Win32AudioBuffer(AudioChunkWithCorrelatedVideoFrame* pair, plat::audio::PcmOutput* device);
    ~Win32AudioBuffer() = default;
    Win32AudioBuffer(const Win32AudioBuffer&) = delete;
    Win32AudioBuffer& operator=(const Win32AudioBuffer&) = delete;

    bool isValid() const { return pair_ != nullptr; }
    AudioChunkWithCorrelatedVideoFrame* getPair() const { return pair_.get(); }
    // Gives the pair back without deleting it.
    AudioChunkWithCorrelatedVideoFrame* releasePair() { return pair_.release(); }
    // Points the device at other samples (after a tempo change).
    void setSamples(const int16_t* samples, size_t count);
    const int16_t* getSamples() const { return samples_; }
    size_t getSampleCount() const { return sampleCount_; }
    // Hands the samples to the device; false without a device.
    bool write();

private:
    std::unique_ptr<AudioChunkWithCorrelatedVideoFrame> pair_;
    plat::audio::PcmOutput* device_;
    const int16_t* samples_ = nullptr;
    size_t sampleCount_ = 0;
};
