#pragma once
// Parameters taken from the front of a fuzz input, so one input chooses both
// the bytes a reader sees and the calls made on them.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fuzz {

class Params {
public:
    Params(const uint8_t*& data, size_t& size, size_t count) {
        const size_t taken = size < count ? size : count;
        std::memcpy(bytes_, data, taken < sizeof bytes_ ? taken : sizeof bytes_);
        data += taken;
        size -= taken;
    }
    // The i-th parameter byte (0 when the input was shorter).
    uint8_t Byte(size_t i) const { return i < sizeof bytes_ ? bytes_[i] : 0; }
    // A fraction in [0, 1.25) from the i-th byte: positions inside a file and
    // a little past its end.
    double Fraction(size_t i) const { return Byte(i) / 204.0; }

private:
    uint8_t bytes_[16] = {};
};

}  // namespace fuzz
