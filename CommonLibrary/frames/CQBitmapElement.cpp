/*
 * Keeps a frame and its BMP header in one heap block, next to a member copy of the info header.
 * Allocate makes the block, and SetData fills it, allocating again when the frame does not fit.
 * The info header may be set before or after Allocate, since one call writes the stored copy and
 * the other updates the block. Clone works through AllocateLike, which like CopyTo passes the
 * pixels to SetData, while CopyFrom copies the block's bytes directly.
 */
#include "CommonLibrary/frames/CQBitmapElement.h"

#include <cstring>
#include <new>

namespace {
void PutLE32(uint8_t* at, uint32_t value) {
    // Lowest byte first: 0x11223344 is stored as 44 33 22 11.
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
void PutLE16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}
// The 40 header bytes in file order, whatever the machine's byte order.
void PutInfoHeader(uint8_t* at, const BITMAPINFOHEADER& h) {
    PutLE32(at + 0, h.biSize);
    // The cast keeps the bit pattern of a negative value, so -4 is stored as FC FF FF FF.
    PutLE32(at + 4, static_cast<uint32_t>(h.biWidth));
    PutLE32(at + 8, static_cast<uint32_t>(h.biHeight));
    PutLE16(at + 12, h.biPlanes);
    PutLE16(at + 14, h.biBitCount);
    PutLE32(at + 16, h.biCompression);
    PutLE32(at + 20, h.biSizeImage);
    PutLE32(at + 24, static_cast<uint32_t>(h.biXPelsPerMeter));
    PutLE32(at + 28, static_cast<uint32_t>(h.biYPelsPerMeter));
    PutLE32(at + 32, h.biClrUsed);
    PutLE32(at + 36, h.biClrImportant);
}
}  // namespace

CQBitmapElement::~CQBitmapElement() { Release(); }

void CQBitmapElement::WriteHeader(uint32_t pixelBytes) {
    if (!buffer_) return;
    uint8_t* b = buffer_.get();
    b[0] = 'B';
    b[1] = 'M';
    PutLE32(b + 2, pixelBytes);
    PutLE32(b + 6, 0);
    PutLE32(b + 10, kHeaderSize);
    // The info header starts after the 14 file-header bytes, and 14 + 40 gives the pixel offset
    // 54.
    PutInfoHeader(b + 14, infoHeader_);
}

bool CQBitmapElement::Allocate(uint32_t pixelCapacity) {
    // The old block goes before the new one is requested, so a failure leaves the element without
    // a buffer.
    buffer_.reset();
    bufferSize_ = 0;
    pixelCapacity_ = 0;
    pixelLength_ = 0;
    // Above 4294967241 the sum with 54 would wrap in 32 bits and yield a block far too small.
    if (pixelCapacity > UINT32_MAX - kHeaderSize) return false;
    buffer_.reset(new (std::nothrow) uint8_t[pixelCapacity + kHeaderSize]);
    if (!buffer_) return false;
    bufferSize_ = pixelCapacity + kHeaderSize;
    pixelCapacity_ = pixelCapacity;
    WriteHeader(pixelCapacity);
    return true;
}

void CQBitmapElement::SetBitmapInfoHeader(const BITMAPINFOHEADER& header) {
    infoHeader_ = header;
    if (buffer_) PutInfoHeader(buffer_.get() + 14, infoHeader_);
}

bool CQBitmapElement::SetData(const uint8_t* pixels, uint32_t length, uint32_t timeStampLow,
                              uint32_t timeStampHigh, double epochTime) {
    // The buffer test matters for length 0 on an empty element: 0 < 0 is false, yet a block is
    // still needed.
    if (pixelCapacity_ < length || !buffer_) {
        if (pixels && buffer_ && pixels >= buffer_.get() && pixels < buffer_.get() + bufferSize_)
            return false;  // growing would free the source itself
        // Release clears the info header, so it is saved here for Allocate to write into the new
        // block.
        const BITMAPINFOHEADER keep = infoHeader_;
        Release();
        infoHeader_ = keep;
        if (!Allocate(length)) {
            Release();
            return false;
        }
    }
    timeStamp_ = (static_cast<uint64_t>(timeStampHigh) << 32) | timeStampLow;
    epochTime_ = epochTime;
    // The times are already stored here, so they change even when the call returns false for want
    // of pixels.
    if (length > 0 && !pixels) return false;
    pixelLength_ = length;
    if (length == 0) return false;
    WriteHeader(length);
    // The source may lie inside this very block and overlap the target, which memmove allows and
    // memcpy does not.
    if (pixels != buffer_.get() + kHeaderSize) std::memmove(buffer_.get() + kHeaderSize, pixels, length);
    return true;
}

void CQBitmapElement::GetTimeStamp(uint32_t* low, uint32_t* high) const {
    if (low) *low = static_cast<uint32_t>(timeStamp_);
    if (high) *high = static_cast<uint32_t>(timeStamp_ >> 32);
}

GenericCircularQueueElement* CQBitmapElement::Clone() const {
    std::unique_ptr<CQBitmapElement> copy(new (std::nothrow) CQBitmapElement());
    if (!copy || !AllocateLike(copy.get())) return nullptr;
    return copy.release();
}

bool CQBitmapElement::Release() {
    buffer_.reset();
    bufferSize_ = 0;
    pixelCapacity_ = 0;
    pixelLength_ = 0;
    timeStamp_ = 0;
    infoHeader_ = BITMAPINFOHEADER{};
    return true;
}

bool CQBitmapElement::AllocateLike(GenericCircularQueueElement* target) const {
    auto* other = dynamic_cast<CQBitmapElement*>(target);
    if (!other || other == this) return false;
    if (!other->Allocate(pixelCapacity_)) return false;
    other->SetBitmapInfoHeader(infoHeader_);
    uint32_t low = 0, high = 0;
    GetTimeStamp(&low, &high);
    // The result is ignored because a source without pixels gives false here, and it still counts
    // as a successful allocation.
    other->SetData(GetPixels(), pixelLength_, low, high, epochTime_);
    return true;
}

bool CQBitmapElement::CopyFrom(const GenericCircularQueueElement* source) {
    const auto* other = dynamic_cast<const CQBitmapElement*>(source);
    if (!other) return false;
    if (other == this) return true;
    // A block that is already large enough stays, so this element's capacity may remain above the
    // source's.
    if (bufferSize_ < other->bufferSize_) {
        if (!Allocate(other->pixelCapacity_)) {
            Release();
            return false;
        }
    }
    // A source with a buffer has at least 54 bytes, so the size check above guarantees that this
    // element has a buffer too.
    if (other->buffer_)
        std::memcpy(buffer_.get(), other->buffer_.get(), kHeaderSize + other->pixelLength_);
    infoHeader_ = other->infoHeader_;
    pixelLength_ = other->pixelLength_;
    timeStamp_ = other->timeStamp_;
    epochTime_ = other->epochTime_;
    return true;
}

bool CQBitmapElement::CopyTo(GenericCircularQueueElement* target) const {
    auto* other = dynamic_cast<CQBitmapElement*>(target);
    if (!other) return false;
    uint32_t low = 0, high = 0;
    GetTimeStamp(&low, &high);
    if (!other->SetData(GetPixels(), pixelLength_, low, high, epochTime_)) return false;
    // SetData keeps the target's own info header, so the source's is set afterwards, in the member
    // and in the block.
    other->SetBitmapInfoHeader(infoHeader_);
    return true;
}
