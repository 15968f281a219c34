/*
 * Exposes a chunk's bytes as 16-bit samples and hands them to the device. The samples are not
 * copied, so the owned pair must outlive their playing.
 */
#include "CommonLibrary/audioVideo/Win32AudioBuffer.h"

#include "CommonLibrary/PointerChecks.h"

Win32AudioBuffer::Win32AudioBuffer(AudioChunkWithCorrelatedVideoFrame* pair, plat::audio::PcmOutput* device)
    : device_(device) {
    CHECK_POINTER(pair);
    pair_.reset(pair);
    AudioChunk* audio = pair->getAudioChunk();
    if (audio && audio->getBuffer()) {
        samples_ = reinterpret_cast<const int16_t*>(audio->getBuffer());
        // Two bytes make one sample: 3200 bytes are 1600 samples.
        sampleCount_ = audio->getBufferSize() / 2;
    }
}

void Win32AudioBuffer::setSamples(const int16_t* samples, size_t count) {
    samples_ = samples;
    sampleCount_ = count;
}

bool Win32AudioBuffer::write() {
    if (!device_) return false;
    return device_->Write(samples_, sampleCount_, reinterpret_cast<uintptr_t>(this));
}
