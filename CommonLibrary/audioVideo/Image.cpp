/*
 * Manages an image's malloc buffer and keeps bytesUsed_ within bufferSize_ when the buffer is
 * replaced or the count is set.
 */
#include "CommonLibrary/audioVideo/Image.h"

#include <cstdlib>
#include <cstring>

Image::Image(std::string formatName, uint32_t width, uint32_t height)
    : formatName_(std::move(formatName)), width_(width), height_(height) {}

Image::Image(const Image& other)
    : formatName_(other.formatName_), width_(other.width_), height_(other.height_) {
    if (other.bufferSize_ > 0 && other.data_) {
        data_ = static_cast<uint8_t*>(std::malloc(other.bufferSize_));
        if (data_) {
            std::memcpy(data_, other.data_, other.bufferSize_);
            bufferSize_ = other.bufferSize_;
            bytesUsed_ = other.bytesUsed_;
        }
    } else {
        bufferSize_ = other.bufferSize_;
        bytesUsed_ = other.bytesUsed_;
    }
}

Image::~Image() { std::free(data_); }

void Image::clearBuffer() {
    if (data_) std::memset(data_, 0, bufferSize_);
}

void Image::setBytesUsed(uint32_t n) {
    if (n <= bufferSize_) bytesUsed_ = n;
}

bool Image::replaceBuffer(uint32_t size) {
    // The old block goes first, so its contents are lost even if the new allocation fails, and the
    // new bytes are uninitialised.
    std::free(data_);
    data_ = size > 0 ? static_cast<uint8_t*>(std::malloc(size)) : nullptr;
    bufferSize_ = data_ ? size : 0;
    // Shrinking to 40 bytes with 100 in use cuts the count to 40; a larger buffer leaves it alone.
    if (bytesUsed_ > bufferSize_) bytesUsed_ = bufferSize_;
    return data_ != nullptr || size == 0;
}
