/*
 * Holds one block of audio samples together with its format, start time, level and fill count.
 * Initialize allocates the block and sets these values, and can be called again to reuse the
 * buffer. Copying demands two buffers of equal size, while mixing works on the part that both
 * have.
 */
#include "recorder/engine/SimpleBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Blocks are held as 16-bit samples; an odd byte size rounds up so that the
// whole byte count is always addressable.
std::unique_ptr<int16_t[]> AllocateZeroed(int32_t bytes) {
    const size_t samples = (static_cast<size_t>(bytes) + 1) / 2;
    // At least one sample is allocated, so that a size of 0 still gives a block and a null result
    // can only mean that memory ran out.
    std::unique_ptr<int16_t[]> block(new (std::nothrow) int16_t[samples > 0 ? samples : 1]);
    if (block) std::memset(block.get(), 0, samples * sizeof(int16_t));
    return block;
}

}  // namespace

void SimpleBuffer::FreeMemory() { data_.reset(); }

bool SimpleBuffer::Initialize(int32_t bufferSizeInBytes, int32_t sampleCount, int16_t bitsPerSample,
                              int32_t samplesPerSecond, double epochTimeInUTC, int32_t channelIndex,
                              int32_t format) {
    durationOfBuffer_ = samplesPerSecond > 0 ? static_cast<double>(sampleCount) / samplesPerSecond : 0.0;
    if (bufferSizeInBytes < 0) return false;
    // A block of the same size is kept, with its old samples still in it; only a newly allocated
    // one starts as zeros.
    if (data_ && bufferSizeInBytes_ != bufferSizeInBytes) FreeMemory();
    if (!data_) {
        std::unique_ptr<int16_t[]> data = AllocateZeroed(bufferSizeInBytes);
        if (!data) return false;
        data_ = std::move(data);
    }
    bufferSizeInBytes_ = bufferSizeInBytes;
    sampleCount_ = sampleCount;
    bitsPerSample_ = bitsPerSample;
    samplesPerSecond_ = samplesPerSecond;
    epochTimeInUTC_ = epochTimeInUTC;
    channelIndex_ = channelIndex;
    format_ = format;
    filledBytes_ = 0;
    return true;
}

bool SimpleBuffer::InitializeNonPCM(int32_t bufferSizeInBytes, int32_t sampleCount, int32_t samplesPerSecond,
                                    int32_t channelIndex, double epochTimeInUTC) {
    // Bits per sample and format are both stored as 0, so MixInto refuses to mix into such a
    // buffer.
    return Initialize(bufferSizeInBytes, sampleCount, 0, samplesPerSecond, epochTimeInUTC, channelIndex, 0);
}

void SimpleBuffer::SetFilledBytes(int32_t bytes) {
    // Keeps the count between 0 and the buffer size, whatever the caller passes.
    filledBytes_ = std::clamp(bytes, 0, bufferSizeInBytes_);
}

bool SimpleBuffer::CopyFrom(const SimpleBuffer& other) {
    if (&other == this) return true;
    // The copy below takes the whole block, not just the filled bytes, so both sizes must match.
    if (other.bufferSizeInBytes_ != bufferSizeInBytes_) return false;
    if (bufferSizeInBytes_ > 0 && data_ && other.data_)
        std::memcpy(data_.get(), other.data_.get(), static_cast<size_t>(bufferSizeInBytes_));
    channelIndex_ = other.channelIndex_;
    format_ = other.format_;
    sampleCount_ = other.sampleCount_;
    bitsPerSample_ = other.bitsPerSample_;
    samplesPerSecond_ = other.samplesPerSecond_;
    epochTimeInUTC_ = other.epochTimeInUTC_;
    durationOfBuffer_ = other.durationOfBuffer_;
    level_ = other.level_;
    filledBytes_ = other.filledBytes_;
    return true;
}

void SimpleBuffer::ClearSamples() {
    if (data_ && bufferSizeInBytes_ > 0) {
        std::memset(data_.get(), 0, static_cast<size_t>(bufferSizeInBytes_));
    }
    // Size, format and rate stay, so the buffer can be filled again without another Initialize.
    // The level stays too; Clear is the one that resets it.
    epochTimeInUTC_ = 0.0;
    filledBytes_ = 0;
}

void SimpleBuffer::Clear() {
    ClearSamples();
    level_ = 0.0f;
}

bool SimpleBuffer::MixInto(const SimpleBuffer& other, double /*gain*/) {
    if (format_ != 1) return false;
    if (data_ && other.data_ && bufferSizeInBytes_ > 0) {
        // Never read past the shorter of the two buffers. Each sample is
        // summed where it lies: the mix channel of a recorder of 64 inputs
        // does this for every input of every block on the capture thread.
        const int32_t samples = std::min(bufferSizeInBytes_, other.bufferSizeInBytes_) / 2;
        const int16_t* add = other.data_.get();
        int16_t* out = data_.get();
        for (int32_t i = 0; i < samples; ++i) {
            // Summed in 32 bits because two samples can exceed 16: 30000 + 10000 gives 40000,
            // which is stored as 32767 instead of wrapping to a negative value.
            const int32_t sum = static_cast<int32_t>(out[i]) + add[i];
            out[i] = static_cast<int16_t>(std::clamp(sum, -32768, 32767));
        }
    }
    // A level of exactly 0 counts as not set yet and takes the other's level. After that it is a
    // running average in which later inputs weigh more: 0.4, then 0.2, gives 0.3, and a further
    // 0.5 gives 0.4.
    level_ = (level_ == 0.0f) ? other.level_ : (level_ + other.level_) * 0.5f;
    return true;
}
