/*
 * Assembles packages one at a time from a stream that arrives in arbitrary pieces. The caller
 * repeats Space, Wanted and Commit; Commit counts header bytes first, decodes type and length once
 * the header is whole, then counts payload bytes. A finished package is forgotten as soon as Space
 * or Commit is called again, so it must be used before either.
 */
#include "common/PackageReader.h"

#include <algorithm>

#include "CommonLibrary/ByteOrder.h"

// The marker is held to 32 bytes because header_ has room for 8 + 32.
PackageReader::PackageReader(int capacity, int maxPayload, int markerLength)
    : maxPayload_(maxPayload), markerLength_(std::clamp(markerLength, 0, 32)) {
    capacity_ = std::max(capacity, 0);
    if (capacity_ > 0) payload_.reset(new uint8_t[static_cast<size_t>(capacity_)]);
}

void PackageReader::Reset() {
    headerGot_ = 0;
    payloadGot_ = 0;
    expected_ = 0;
    declared_ = 0;
    complete_ = false;
    refused_ = false;
}

uint8_t* PackageReader::Space() {
    if (complete_) Reset();
    if (headerGot_ < headerLength()) return header_ + headerGot_;
    return payload_.get() + payloadGot_;
}

size_t PackageReader::Wanted() const {
    if (refused_) return 0;
    if (complete_ || headerGot_ < headerLength()) {
        return static_cast<size_t>(headerLength() - (complete_ ? 0 : headerGot_));
    }
    return static_cast<size_t>(expected_ - payloadGot_);
}

PackageReader::Step PackageReader::Commit(size_t n) {
    if (refused_) return Step::Refused;
    if (complete_) Reset();
    if (headerGot_ < headerLength()) {
        headerGot_ += static_cast<int>(std::min(n, static_cast<size_t>(headerLength() - headerGot_)));
        if (headerGot_ < headerLength()) return Step::More;
        type_ = static_cast<int32_t>(ReadUInt32LE(header_, 0));
        declared_ = static_cast<int32_t>(ReadUInt32LE(header_, 4));
        if (declared_ < 0 || declared_ > maxPayload_) {
            refused_ = true;
            return Step::Refused;
        }
        expected_ = static_cast<int>(declared_);
        payloadGot_ = 0;
        // No payload byte has been stored yet, so the old buffer can go without copying.
        if (expected_ > capacity_) {
            payload_.reset(new uint8_t[static_cast<size_t>(expected_)]);
            capacity_ = expected_;
        }
    } else {
        payloadGot_ += static_cast<int>(std::min(n, static_cast<size_t>(expected_ - payloadGot_)));
    }
    // An empty payload passes this test on the commit that ends its header, so its package
    // completes without another read.
    if (payloadGot_ < expected_) return Step::More;
    complete_ = true;
    return Step::Package;
}
