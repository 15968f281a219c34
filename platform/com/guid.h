#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace plat::com {

// A class or interface identifier, laid out as the component object model
// lays it out (16 bytes), so that identifiers pass between a host and a driver
// library unchanged.
struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};
};
static_assert(sizeof(Guid) == 16);

bool operator==(const Guid& a, const Guid& b);
inline bool operator!=(const Guid& a, const Guid& b) { return !(a == b); }

// Reads "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (hex digits in either case,
// braces required); false and *out untouched for anything else.
bool ParseGuid(std::string_view text, Guid* out);
// The braced form with upper-case hex digits.
std::string FormatGuid(const Guid& guid);

}  // namespace plat::com
