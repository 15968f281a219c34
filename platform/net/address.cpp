/*
 * Converts IPv4 addresses between dotted text and host-order integers, and computes directed
 * broadcast addresses.
 */
#include "platform/net/address.h"

#include <arpa/inet.h>

namespace plat::net {

std::string FormatIPv4(uint32_t address) {
    char text[INET_ADDRSTRLEN] = {};
    const in_addr a{htonl(address)};
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

bool ParseIPv4(std::string_view text, uint32_t* address) {
    if (text.empty() || text.size() >= INET_ADDRSTRLEN) return false;
    // inet_pton needs a terminated string, which a string_view does not promise.
    const std::string copy(text);
    in_addr a{};
    if (inet_pton(AF_INET, copy.c_str(), &a) != 1) return false;
    *address = ntohl(a.s_addr);
    return true;
}

uint32_t DirectedBroadcast(uint32_t address, uint32_t mask) { return (address & mask) | ~mask; }

}  // namespace plat::net
