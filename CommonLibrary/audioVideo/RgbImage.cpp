#include "CommonLibrary/audioVideo/RgbImage.h"

#include <new>

RgbImage::RgbImage(uint32_t width, uint32_t height) : Image("RGB", width, height), rowStride_(3 * width) {
    // A size past 4 GiB cannot be held; such an image stays without pixels.
    const uint64_t size = uint64_t{rowStride_} * height;
    bufferSize_ = size <= UINT32_MAX ? static_cast<uint32_t>(size) : 0;
    bytesUsed_ = bufferSize_;
}

bool RgbImage::allocateBuffer() {
    const uint32_t size = bufferSize_;
    const uint32_t used = bytesUsed_;
    const bool ok = replaceBuffer(size);
    // The size is the picture's, allocated or not.
    bufferSize_ = size;
    bytesUsed_ = used;
    return ok;
}

Image* RgbImage::clone() const { return new (std::nothrow) RgbImage(*this); }
