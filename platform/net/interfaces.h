#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace plat::net {

// One IPv4 address of a network interface, as the system lists it now.
struct InterfaceAddress {
    std::string name;        // "eth0"
    uint32_t address = 0;    // host byte order
    uint32_t mask = 0;
    uint32_t broadcast = 0;  // valid when hasBroadcast
    uint32_t gateway = 0;    // the interface's default gateway, 0 when none
    std::string mac;         // "aa:bb:cc:dd:ee:ff", "" when the interface has none
    bool up = false;
    bool loopback = false;
    bool hasBroadcast = false;
};

// Every IPv4 address of every interface, in the system's order. The gateway
// comes from the kernel's routing table (the interface's default route).
std::vector<InterfaceAddress> ListInterfaceAddresses();

// The addresses a reply to "everyone on my networks" goes to: those of up,
// non-loopback interfaces that have a broadcast address.
std::vector<InterfaceAddress> BroadcastCapableAddresses();

}  // namespace plat::net
