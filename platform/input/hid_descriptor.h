#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace plat::input {

// A top-level application collection of a HID report descriptor, named by
// its usage page and usage (a foot pedal: page 0x0C, usage 0x03).
struct HidUsage {
    uint16_t page = 0;
    uint16_t usage = 0;
    bool operator==(const HidUsage&) const = default;
};

// The application collections at the top level of a report descriptor, in
// order. Parsing stops at the first item that runs past the end.
std::vector<HidUsage> ApplicationUsages(const uint8_t* descriptor, size_t size);

}  // namespace plat::input
