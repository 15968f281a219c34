/*
 * Builds one record per IPv4 address by joining three sources on the interface name. The
 * getifaddrs list is walked twice, first for hardware addresses and then for IPv4 entries, and the
 * gateways come from /proc/net/route. The broadcast list is a filter over the full list. Both
 * public functions query the system afresh on each call, and a failed getifaddrs yields an empty
 * list.
 */
#include "platform/net/interfaces.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <map>
#include <net/if.h>
#include <netinet/in.h>
#include <sstream>

namespace plat::net {
namespace {

// A missing address or one of another family gives 0, so callers can pass the optional netmask
// pointer unchecked.
uint32_t HostOrder(const sockaddr* sa) {
    if (sa == nullptr || sa->sa_family != AF_INET) return 0;
    return ntohl(reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr);
}

// Default routes per interface from /proc/net/route (fields in hexadecimal,
// network byte order as stored).
std::map<std::string, uint32_t> DefaultGateways() {
    std::map<std::string, uint32_t> out;
    std::ifstream in("/proc/net/route");
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name;
        unsigned long destination = 0, gateway = 0, flags = 0;
        fields >> name >> std::hex >> destination >> gateway >> flags;
        // Destination 0 marks a default route; gateway 0 means there is no next hop to report. A
        // line that does not parse is skipped too.
        if (!fields || destination != 0 || gateway == 0) continue;
        if (out.count(name) == 0) out[name] = ntohl(static_cast<uint32_t>(gateway));
    }
    return out;
}

}  // namespace

std::vector<InterfaceAddress> ListInterfaceAddresses() {
    std::vector<InterfaceAddress> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    std::map<std::string, std::string> macs;
    // Hardware addresses sit in separate AF_PACKET entries, so they are gathered first; the second
    // pass then does not depend on the order of the list.
    for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_PACKET) continue;
        const auto* ll = reinterpret_cast<const sockaddr_ll*>(i->ifa_addr);
        if (ll->sll_halen != 6) continue;
        bool allZero = true;
        for (int k = 0; k < 6; ++k) allZero = allZero && ll->sll_addr[k] == 0;
        if (allZero) continue;
        // Six pairs of digits, five colons and the terminator make 18.
        char text[18];
        std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", ll->sll_addr[0], ll->sll_addr[1],
                      ll->sll_addr[2], ll->sll_addr[3], ll->sll_addr[4], ll->sll_addr[5]);
        macs[i->ifa_name] = text;
    }
    const std::map<std::string, uint32_t> gateways = DefaultGateways();
    for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
        InterfaceAddress a;
        a.name = i->ifa_name;
        a.address = HostOrder(i->ifa_addr);
        a.mask = HostOrder(i->ifa_netmask);
        a.up = (i->ifa_flags & IFF_UP) != 0;
        a.loopback = (i->ifa_flags & IFF_LOOPBACK) != 0;
        // The flag must be tested first: on Linux ifa_broadaddr shares its storage with the far
        // address of a point-to-point link.
        a.hasBroadcast = (i->ifa_flags & IFF_BROADCAST) != 0 && i->ifa_broadaddr != nullptr &&
                         i->ifa_broadaddr->sa_family == AF_INET;
        if (a.hasBroadcast) a.broadcast = HostOrder(i->ifa_broadaddr);
        if (auto g = gateways.find(a.name); g != gateways.end()) a.gateway = g->second;
        if (auto m = macs.find(a.name); m != macs.end()) a.mac = m->second;
        out.push_back(std::move(a));
    }
    // The records hold copies of the names and numbers, so nothing returned points into the list.
    freeifaddrs(list);
    return out;
}

std::vector<InterfaceAddress> BroadcastCapableAddresses() {
    std::vector<InterfaceAddress> out;
    for (InterfaceAddress& a : ListInterfaceAddresses()) {
        if (a.up && !a.loopback && a.hasBroadcast) out.push_back(std::move(a));
    }
    return out;
}

}  // namespace plat::net
