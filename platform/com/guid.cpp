/*
 * Converts identifiers between their 16-byte form and the braced text form, and compares them.
 * Parsing checks the length and punctuation first, then reads the hex groups at fixed offsets into
 * a local value that is copied out only when complete.
 */
#include "platform/com/guid.h"

#include <cstring>

#include "platform/fmt/c_format.h"

namespace plat::com {
namespace {

// Reads exactly the given number of digits from the front and ignores what follows. "4B" with two
// digits gives 4 * 16 + 11 = 75. Up to 16 digits fit the result.
bool ReadHex(std::string_view text, size_t digits, uint64_t* out) {
    if (text.size() < digits) return false;
    uint64_t value = 0;
    for (size_t i = 0; i < digits; ++i) {
        char c = text[i];
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return false;
        value = value * 16 + static_cast<uint64_t>(digit);
    }
    *out = value;
    return true;
}

}  // namespace

bool operator==(const Guid& a, const Guid& b) {
    return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 &&
           std::memcmp(a.data4, b.data4, sizeof a.data4) == 0;
}

bool ParseGuid(std::string_view text, Guid* out) {
    // {8-4-4-4-12}
    if (text.size() != 38 || text[0] != '{' || text[37] != '}' || text[9] != '-' || text[14] != '-' ||
        text[19] != '-' || text[24] != '-') {
        return false;
    }
    Guid guid;
    uint64_t value = 0;
    if (!ReadHex(text.substr(1), 8, &value)) return false;
    guid.data1 = static_cast<uint32_t>(value);
    if (!ReadHex(text.substr(10), 4, &value)) return false;
    guid.data2 = static_cast<uint16_t>(value);
    if (!ReadHex(text.substr(15), 4, &value)) return false;
    guid.data3 = static_cast<uint16_t>(value);
    // The fourth group holds the first two bytes of data4, at offsets 20 and 22.
    for (int i = 0; i < 2; ++i) {
        if (!ReadHex(text.substr(20 + 2 * i), 2, &value)) return false;
        guid.data4[i] = static_cast<uint8_t>(value);
    }
    // The dash at 24 is skipped; the other six bytes sit at offsets 25 to 35, two digits apart,
    // ending just before the brace at 37.
    for (int i = 0; i < 6; ++i) {
        if (!ReadHex(text.substr(25 + 2 * i), 2, &value)) return false;
        guid.data4[2 + i] = static_cast<uint8_t>(value);
    }
    *out = guid;
    return true;
}

std::string FormatGuid(const Guid& g) {
    return plat::Format("{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.data1, g.data2, g.data3,
                        g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6],
                        g.data4[7]);
}

}  // namespace plat::com
