/*
 * Manages one realloc-grown block in which length_ bytes are in use out of capacity_. The appends
 * turn their value into bytes and end in Append, which calls EnsureAllocation before it copies.
 * Moving hands the block over and leaves the source empty but usable.
 */
#include "CommonLibrary/serialization/RawMessage.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "CommonLibrary/checks/PointerChecks.h"

RawMessage::RawMessage(int32_t capacity) { EnsureAllocation(capacity); }

RawMessage::RawMessage(const void* bytes, int32_t count) { Append(bytes, count); }

RawMessage::~RawMessage() { std::free(data_); }

RawMessage::RawMessage(RawMessage&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      capacity_(std::exchange(other.capacity_, 0)),
      length_(std::exchange(other.length_, 0)) {}

RawMessage& RawMessage::operator=(RawMessage&& other) noexcept {
    if (this != &other) {
        std::free(data_);
        data_ = std::exchange(other.data_, nullptr);
        capacity_ = std::exchange(other.capacity_, 0);
        length_ = std::exchange(other.length_, 0);
    }
    return *this;
}

bool RawMessage::EnsureAllocation(int32_t n) {
    if (n < 0) return false;
    // Tested by subtraction because length_ + n could itself overflow.
    if (n > std::numeric_limits<int32_t>::max() - length_) return false;
    const int32_t needed = length_ + n;
    if (needed <= capacity_) return true;
    // The result goes to a separate pointer because a failed realloc leaves the old block
    // allocated. With length 8 and capacity 10, asking for 5 more makes the capacity 13.
    auto* grown = static_cast<uint8_t*>(std::realloc(data_, static_cast<size_t>(needed)));
    CHECK_ALLOCATION(grown, false);
    data_ = grown;
    capacity_ = needed;
    return true;
}

// The source must not lie inside this buffer, since growing may free the block it points into. A
// negative n is refused by EnsureAllocation.
bool RawMessage::Append(const void* bytes, int32_t n) {
    if (n == 0) return true;
    if (bytes == nullptr || !EnsureAllocation(n)) return false;
    std::memcpy(data_ + length_, bytes, static_cast<size_t>(n));
    length_ += n;
    return true;
}

bool RawMessage::AppendInt32(int32_t value) {
    uint8_t le[4];
    const auto u = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) le[i] = static_cast<uint8_t>(u >> (8 * i));
    return Append(le, 4);
}

bool RawMessage::AppendChar(char value) { return Append(&value, 1); }

bool RawMessage::AppendBool(bool value) {
    const uint8_t b = value ? 1 : 0;
    return Append(&b, 1);
}

bool RawMessage::AppendDouble(double value) {
    static_assert(sizeof(double) == 8);
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    uint8_t le[8];
    for (int i = 0; i < 8; ++i) le[i] = static_cast<uint8_t>(bits >> (8 * i));
    return Append(le, 8);
}

void RawMessage::Clear() {
    // Clears up to the capacity, not just the length, so bytes left from longer earlier content
    // are wiped too.
    if (data_) std::memset(data_, 0, static_cast<size_t>(capacity_));
    length_ = 0;
}

void RawMessage::Rewind() { length_ = 0; }
