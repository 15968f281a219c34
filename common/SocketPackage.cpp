/*
 * Owns the byte buffers of socket packages and plain socket data. Typed packages are laid out
 * once, at construction, so the complete packet can be sent straight from the buffer; raw ones
 * hold only the bytes given. Copying duplicates the whole allocation through CopyOf.
 */
#include "common/SocketPackage.h"

#include <algorithm>
#include <cstring>

#include "CommonLibrary/ByteOrder.h"

namespace {
// At least one byte is allocated, so the result is never null. The buffer is zeroed first, so null
// data gives zeros.
char* CopyOf(const char* data, int length) {
    auto* copy = new char[static_cast<size_t>(std::max(length, 1))]();
    if (data != nullptr && length > 0) std::memcpy(copy, data, static_cast<size_t>(length));
    return copy;
}
}  // namespace

CSocketPackage::CSocketPackage(int type, int size, const char* data) : size_(std::max(size, 0)), type_(type) {
    // 8 header bytes, the payload and a closing zero: a payload of 5 takes 14 bytes, of which
    // GetCompletePacketSize counts 13.
    buffer_ = new char[static_cast<size_t>(size_) + 9]();
    WriteUInt32LE(static_cast<uint32_t>(type_), reinterpret_cast<uint8_t*>(buffer_));
    WriteUInt32LE(static_cast<uint32_t>(size_), reinterpret_cast<uint8_t*>(buffer_) + 4);
    if (data != nullptr && size_ > 0) std::memcpy(buffer_ + 8, data, static_cast<size_t>(size_));
}

CSocketPackage::CSocketPackage(int size, const char* data) : size_(std::max(size, 0)), type_(-1) {
    buffer_ = CopyOf(data, size_);
}

CSocketPackage::CSocketPackage(int type, const std::string& text)
    : CSocketPackage(type, static_cast<int>(text.size()), text.data()) {}

CSocketPackage::CSocketPackage(const CSocketPackage& other) : size_(other.size_), type_(other.type_) {
    buffer_ = CopyOf(other.buffer_, other.Allocated());
}

CSocketPackage& CSocketPackage::operator=(const CSocketPackage& other) {
    if (this != &other) {
        // Copied before the old buffer is deleted, so a failed allocation leaves this package
        // unchanged.
        char* copy = CopyOf(other.buffer_, other.Allocated());
        delete[] buffer_;
        buffer_ = copy;
        size_ = other.size_;
        type_ = other.type_;
    }
    return *this;
}

CSocketPackage::~CSocketPackage() { delete[] buffer_; }

cSocketData::cSocketData(const char* data, int length_) : buffer(CopyOf(data, length_)), length(std::max(length_, 0)) {}

cSocketData::cSocketData(const cSocketData& other)
    : buffer(CopyOf(other.buffer, other.length)), length(other.length) {}

cSocketData& cSocketData::operator=(const cSocketData& other) {
    if (this != &other) {
        char* copy = CopyOf(other.buffer, other.length);
        delete[] buffer;
        buffer = copy;
        length = other.length;
    }
    return *this;
}

cSocketData::~cSocketData() { delete[] buffer; }
