/*
 * Stores a frame's bytes in a block that is reused while frames fit and replaced when one is
 * larger. SetData is the single place where a frame enters: CopyFrom calls it, and Clone,
 * AllocateLike and CopyTo go through CopyFrom. Length, stamp, size and epoch time are therefore
 * set together.
 */
#include "CommonLibrary/frames/CQJpegElement.h"

#include <cstring>
#include <new>

CQJpegElement::~CQJpegElement() { Release(); }

bool CQJpegElement::Allocate(uint32_t capacity) {
    data_.reset();
    capacity_ = 0;
    length_ = 0;
    // At least one byte is requested, so data_ is not null after a success, even for capacity 0.
    data_.reset(new (std::nothrow) uint8_t[capacity > 0 ? capacity : 1]);
    if (!data_) return false;
    capacity_ = capacity;
    return true;
}

bool CQJpegElement::SetData(const uint8_t* data, uint32_t length, uint32_t timeStampLow,
                            uint32_t timeStampHigh, double epochTime, int32_t width, int32_t height) {
    // Only the exact start of the block counts as its own.
    const bool ownBlock = data != nullptr && data == data_.get();
    if (capacity_ < length) {
        // Growing would free the source itself.
        if (ownBlock) return false;
        Release();
        if (!Allocate(length)) {
            Release();
            return false;
        }
    }
    // Checked before the frame's fields are written, so missing data does not store a new length
    // or stamp.
    if (length > 0 && !data) return false;
    length_ = length;
    if (length > 0 && !ownBlock) std::memcpy(data_.get(), data, length);
    timeStamp_ = (static_cast<uint64_t>(timeStampHigh) << 32) | timeStampLow;
    width_ = width;
    height_ = height;
    epochTime_ = epochTime;
    return true;
}

void CQJpegElement::GetTimeStamp(uint32_t* low, uint32_t* high) const {
    if (low) *low = static_cast<uint32_t>(timeStamp_);
    if (high) *high = static_cast<uint32_t>(timeStamp_ >> 32);
}

GenericCircularQueueElement* CQJpegElement::Clone() const {
    std::unique_ptr<CQJpegElement> copy(new (std::nothrow) CQJpegElement());
    // Allocating first gives the copy the full capacity; CopyFrom alone would grow an empty
    // element only to the frame's length.
    if (!copy || !copy->Allocate(capacity_)) return nullptr;
    if (!copy->CopyFrom(this)) return nullptr;
    return copy.release();
}

bool CQJpegElement::Release() {
    data_.reset();
    capacity_ = 0;
    length_ = 0;
    timeStamp_ = 0;
    width_ = 0;
    height_ = 0;
    return true;
}

bool CQJpegElement::AllocateLike(GenericCircularQueueElement* target) const {
    auto* other = dynamic_cast<CQJpegElement*>(target);
    if (!other || other == this) return false;
    if (!other->Allocate(capacity_)) return false;
    return other->CopyFrom(this);
}

bool CQJpegElement::CopyFrom(const GenericCircularQueueElement* source) {
    const auto* other = dynamic_cast<const CQJpegElement*>(source);
    if (!other) return false;
    if (other == this) return true;
    uint32_t low = 0, high = 0;
    other->GetTimeStamp(&low, &high);
    // Only the used length is copied, and the block is kept when its capacity suffices.
    return SetData(other->data_.get(), other->length_, low, high, other->epochTime_, other->width_,
                   other->height_);
}

bool CQJpegElement::CopyTo(GenericCircularQueueElement* target) const {
    auto* other = dynamic_cast<CQJpegElement*>(target);
    if (!other) return false;
    return other->CopyFrom(this);
}
