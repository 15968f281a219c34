/*
 * Turns an encoded picture into a flat byte block and back, and fills its buffer from a stream.
 * The writer and the reader share one layout of seven header words, two names and the picture
 * bytes, so a change to one needs the same change in the other. Stream reading needs a buffer
 * allocated beforehand, while deserializing makes its own.
 */
#include "CommonLibrary/audioVideo/CompressedImage.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>

namespace {

void PutWord(uint8_t* out, uint32_t value) {
    // Shifting puts the low byte first whatever the host's byte order: 0x01020304 is stored as 04
    // 03 02 01.
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetWord(const uint8_t* in) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | in[i];
    return value;
}

}  // namespace

CompressedImage::CompressedImage(uint32_t width, uint32_t height, uint32_t dataLength, const char* encoding)
    : Image("Compressed", width, height), dataLength_(dataLength), encoding_(encoding ? encoding : "") {}

bool CompressedImage::allocateBuffer() { return replaceBuffer(dataLength_); }

uint32_t CompressedImage::getSerializedSize() const {
    // Each name counts its NUL: a ten-letter format name, a four-letter encoding and 1000 picture
    // bytes give 28 + 11 + 5 + 1000 = 1044.
    return kHeaderSize + static_cast<uint32_t>(formatName_.size() + 1 + encoding_.size() + 1) + bytesUsed_;
}

bool CompressedImage::serializeTo(uint8_t* out, uint32_t capacity, uint32_t* written) const {
    if (!out || !written) return false;
    const uint32_t size = getSerializedSize();
    // Checked before the first write, so a refused call leaves the output untouched.
    if (capacity < size || (bytesUsed_ > 0 && !data_)) return false;
    const auto n = static_cast<uint32_t>(formatName_.size() + 1);
    const auto e = static_cast<uint32_t>(encoding_.size() + 1);
    const uint32_t words[7] = {width_, height_, bufferSize_, bytesUsed_, dataLength_, n, e};
    for (int i = 0; i < 7; ++i) PutWord(out + 4 * i, words[i]);
    std::memcpy(out + kHeaderSize, formatName_.c_str(), n);
    std::memcpy(out + kHeaderSize + n, encoding_.c_str(), e);
    if (bytesUsed_ > 0) std::memcpy(out + kHeaderSize + n + e, data_, bytesUsed_);
    *written = size;
    return true;
}

Image* CompressedImage::clone() const { return new (std::nothrow) CompressedImage(*this); }

bool CompressedImage::deserializeFrom(const uint8_t* in, uint32_t length, uint32_t* consumed) {
    if (!in || length < kHeaderSize) return false;
    // Everything is checked before anything changes: a refused input leaves
    // the image as it was.
    const uint32_t width = GetWord(in);
    const uint32_t height = GetWord(in + 4);
    // The word at offset 8, the writer's buffer size, is skipped because the new buffer is sized
    // from dataLength.
    const uint32_t used = GetWord(in + 12);
    const uint32_t dataLength = GetWord(in + 16);
    const uint32_t n = GetWord(in + 20);
    const uint32_t e = GetWord(in + 24);
    if (n > kMaxNameBytes || e > kMaxNameBytes || used > kMaxPictureBytes) return false;
    if (dataLength > kMaxPictureBytes || used > dataLength) return false;
    // All terms are bounded above, so the sum cannot wrap.
    const uint64_t total = uint64_t{kHeaderSize} + n + e + used;
    if (total > length) return false;

    // One byte more than the longest accepted name, so a name that arrives without its NUL still
    // ends in one.
    char area[kMaxNameBytes + 1];
    std::memset(area, 0, sizeof area);
    std::memcpy(area, in + kHeaderSize, n);
    std::string formatName = area;
    // Cleared again so that the tail of a longer format name cannot run on into the encoding.
    std::memset(area, 0, sizeof area);
    std::memcpy(area, in + kHeaderSize + n, e);
    std::string encoding = area;

    // The new buffer is made before the old one is given up.
    uint8_t* data = dataLength > 0 ? static_cast<uint8_t*>(std::malloc(dataLength)) : nullptr;
    if (dataLength > 0 && !data) return false;
    if (used > 0) std::memcpy(data, in + kHeaderSize + n + e, used);
    std::free(data_);
    data_ = data;
    bufferSize_ = dataLength;
    bytesUsed_ = used;
    width_ = width;
    height_ = height;
    dataLength_ = dataLength;
    formatName_ = std::move(formatName);
    encoding_ = std::move(encoding);
    if (consumed) *consumed = static_cast<uint32_t>(total);
    return true;
}

std::istream& operator>>(std::istream& in, CompressedImage& image) {
    // Without a buffer the stream is left untouched and no error is set.
    if (!image.data_ || image.bufferSize_ == 0) return in;
    in.read(reinterpret_cast<char*>(image.data_), image.bufferSize_);
    // A short read sets the stream's fail state and leaves bytesUsed_ at its earlier value.
    if (in.gcount() == static_cast<std::streamsize>(image.bufferSize_) && !in.fail()) {
        image.bytesUsed_ = image.bufferSize_;
    } else {
        std::cerr << "operator>> (CompressedImage): Error! Failure during read. strerror(errno)=\""
                  << std::strerror(errno) << "\"\n";
    }
    return in;
}
