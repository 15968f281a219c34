/*
 * Answers questions about the machine's own IPv4 addresses. Each call lists the interfaces afresh
 * and keeps nothing, so a changed network shows at the next call.
 */
#include "recorder/network/tcpSockets.h"

#include <set>

#include "platform/net/address.h"
#include "platform/net/interfaces.h"
#include "recorder/network/IPAddressInfo.h"

bool tcpSockets::InitSockets() {
    initialized_ = true;
    return true;
}

void tcpSockets::GetLocalIP(std::string* out) {
    out->clear();
    for (const plat::net::InterfaceAddress& a : plat::net::ListInterfaceAddresses()) {
        if (!a.mac.empty() && a.gateway != 0 && a.mask != 0) {
            *out = plat::net::FormatIPv4(a.address);
            return;
        }
    }
}

int tcpSocketsEx::GetAdapters(std::vector<IPAddressInfo*>* out) {
    std::set<std::string> seen;
    for (const plat::net::InterfaceAddress& a : plat::net::ListInterfaceAddresses()) {
        // The name is recorded before the gateway is checked, so only an interface's first listed
        // address counts, even when that one has no gateway.
        if (!seen.insert(a.name).second || a.gateway == 0) continue;
        out->push_back(new IPAddressInfo(a.name, plat::net::FormatIPv4(a.address), plat::net::FormatIPv4(a.gateway),
                                         plat::net::FormatIPv4(a.mask)));
    }
    return 0;
}

bool tcpSocketsEx::IsLocalAddress(const std::string& address) {
    if (address == "127.0.0.1") return true;
    std::vector<IPAddressInfo*> adapters;
    GetAdapters(&adapters);
    bool found = false;
    // Runs through all records even after a match, because each one must be deleted here.
    for (IPAddressInfo* a : adapters) {
        std::string ip;
        a->GetIp(&ip);
        found = found || ip == address;
        delete a;
    }
    return found;
}
