#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace plat::net {

// An IPv4 address (host byte order) and a port.
struct Endpoint {
    uint32_t address = 0;
    uint16_t port = 0;
};

constexpr uint32_t kAnyAddress = 0;
constexpr uint32_t kLoopbackAddress = 0x7F000001;  // 127.0.0.1

// Dotted text ("10.1.2.3") of a host-order address.
std::string FormatIPv4(uint32_t address);
// Strict dotted-quad parse; false for anything else (names, blanks, "1.2.3").
bool ParseIPv4(std::string_view text, uint32_t* address);
// (address AND mask) OR (NOT mask).
uint32_t DirectedBroadcast(uint32_t address, uint32_t mask);

}  // namespace plat::net
