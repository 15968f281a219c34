#pragma once
// The signal of the ramp test driver: what input c carries at sample n, as
// 16-bit PCM. It sweeps the whole 16-bit range, extremes included.
#include <cstdint>

#include "platform/com/guid.h"

namespace asio_test {

inline constexpr plat::com::Guid kRampDriverClsid = {
    0x6D1E5A0C, 0x3B7F, 0x4C21, {0x9A, 0x55, 0x2F, 0x0B, 0x8E, 0x61, 0xD4, 0xA7}};
inline constexpr const char* kRampDriverName = "Ramp Test Driver";
inline constexpr const char* kRampDriverKey = "SOFTWARE\\ASIO\\Ramp Test Driver";

inline int16_t RampValue(int32_t channel, int64_t n) {
    const int64_t step = (n * 37 + channel * 5003) % 65536;
    return static_cast<int16_t>(step - 32768);
}

}  // namespace asio_test
