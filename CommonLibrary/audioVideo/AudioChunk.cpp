/*
 * Manages a heap buffer of fixed capacity and a count of the bytes used in it. Allocate first;
 * then write with appendData or at getWritePosition, and call addBytesUsed to advance. bytesUsed_
 * stays at or below bufferSize_, so getBytesFree cannot wrap.
 */
#include "CommonLibrary/audioVideo/AudioChunk.h"

#include <cstdlib>
#include <cstring>

AudioChunk::AudioChunk() = default;

AudioChunk::AudioChunk(const char* formatName, uint32_t bufferSize)
    : formatName_(formatName ? formatName : ""), bufferSize_(bufferSize) {}

AudioChunk::~AudioChunk() { std::free(data_); }

// Frees the old block first, so its contents are not carried over. A zero size gives false and no
// buffer.
bool AudioChunk::allocateBuffer(bool zeroFill) {
    std::free(data_);
    data_ = nullptr;
    if (bufferSize_ == 0) return false;
    data_ = static_cast<uint8_t*>(zeroFill ? std::calloc(bufferSize_, 1) : std::malloc(bufferSize_));
    return data_ != nullptr;
}

uint8_t* AudioChunk::getBuffer() { return data_; }

uint8_t* AudioChunk::getWritePosition() { return data_ ? data_ + bytesUsed_ : nullptr; }

// Copies without moving the write position; until addBytesUsed is called, the next append
// overwrites the same bytes.
bool AudioChunk::appendData(const void* data, uint32_t length) {
    if (!data_ || (length > 0 && !data) || length > getBytesFree()) return false;
    if (length > 0) std::memcpy(data_ + bytesUsed_, data, length);
    return true;
}

void AudioChunk::addBytesUsed(int count) {
    // The 64-bit sum lets both ends be clamped: 10 used with count -20 gives 0.
    const int64_t used = int64_t{bytesUsed_} + count;
    if (used < 0) {
        bytesUsed_ = 0;
    } else if (used > int64_t{bufferSize_}) {
        bytesUsed_ = bufferSize_;
    } else {
        bytesUsed_ = static_cast<uint32_t>(used);
    }
}

uint32_t AudioChunk::getBufferSize() const { return bufferSize_; }
uint32_t AudioChunk::getBytesUsed() const { return bytesUsed_; }
uint32_t AudioChunk::getBytesFree() const { return bufferSize_ - bytesUsed_; }

float AudioChunk::getSecondsPerSample() const {
    const uint32_t rate = getSampleRate();
    return rate == 0 ? 0.0f : 1.0f / static_cast<float>(rate);
}

void AudioChunk::getFormatName(std::string* out) const {
    if (out) *out = formatName_;
}

void AudioChunk::copyTransactionId(const TransactionId* id) {
    if (id) transactionId_.setNumber(id->getNumber());
}

void AudioChunk::copyTransactionId(TransactionId id) { transactionId_.setNumber(id.getNumber()); }

// On failure both sizes become 0, so the chunk reports no room.
bool AudioChunk::reallocateBuffer(bool zeroFill, uint32_t size) {
    bufferSize_ = size;
    if (bytesUsed_ > size) bytesUsed_ = size;
    if (allocateBuffer(zeroFill)) return true;
    bufferSize_ = 0;
    bytesUsed_ = 0;
    return false;
}

// 160 samples at 8000 per second last 0.02 s; a zero rate gives 0 instead of dividing.
float AudioChunk::durationOf(uint32_t sampleRate, uint32_t sampleCount) {
    if (sampleRate == 0) return 0.0f;
    return (1.0f / static_cast<float>(sampleRate)) * static_cast<float>(sampleCount);
}
