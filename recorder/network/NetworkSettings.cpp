/*
 * Loads the network services' settings from the registry and tells whether a peer may replace the
 * configuration. Load starts from an object full of defaults and overwrites a member when its
 * value was read and passed its check. Members without a registry value here, such as the
 * timeouts, keep their defaults.
 */
#include "recorder/network/NetworkSettings.h"

#include <algorithm>

#include "platform/fmt/c_format.h"
#include "platform/net/address.h"
#include "platform/registry/registry.h"

NetworkSettings::NetworkSettings() : remoteWriteAllowList{plat::net::kLoopbackAddress} {}

bool NetworkSettings::MayWriteConfiguration(uint32_t peerAddress) const {
    return std::find(remoteWriteAllowList.begin(), remoteWriteAllowList.end(), peerAddress) !=
           remoteWriteAllowList.end();
}

// Builds the list aside and moves it to *out once the whole text has parsed, so a bad entry leaves
// the caller's list alone. An empty text gives true and an empty list, with which
// MayWriteConfiguration refuses every peer.
bool NetworkSettings::ParseAllowList(const std::string& text, std::vector<uint32_t>* out) {
    std::vector<uint32_t> list;
    std::string entry;
    auto flush = [&]() {
        if (entry.empty()) return true;
        uint32_t address = 0;
        if (!plat::net::ParseIPv4(entry, &address)) return false;
        list.push_back(address);
        entry.clear();
        return true;
    };
    for (char c : text) {
        if (c == ' ' || c == ',' || c == ';' || c == '\t') {
            if (!flush()) return false;
        } else {
            entry += c;
        }
    }
    // The last entry may have no separator after it and would otherwise be lost.
    if (!flush()) return false;
    *out = std::move(list);
    return true;
}

bool NetworkSettings::IsUsableToken(const std::string& token) {
    // The range starts above the blank (0x20), so a token containing a space is refused.
    return token.size() == 8 &&
           std::all_of(token.begin(), token.end(), [](char c) { return c >= 0x21 && c <= 0x7E; });
}

NetworkSettings NetworkSettings::Load(std::vector<std::string>* notes) {
    using plat::registry::Key;
    using plat::registry::Result;
    NetworkSettings s;
    Key key;
    if (Key::Open(plat::registry::Root::LocalMachine, kRegistryPath, &key) != Result::Ok) return s;
    auto note = [&](const std::string& line) {
        if (notes != nullptr) notes->push_back(line);
    };
    std::string text;
    // A failed parse leaves the loopback default from the constructor in place.
    if (key.GetString("RemoteWriteAllowList", &text) == Result::Ok &&
        !ParseAllowList(text, &s.remoteWriteAllowList)) {
        note("NetworkSettings: RemoteWriteAllowList '" + text + "' is not a list of IPv4 addresses; "
             "only 127.0.0.1 may write the configuration");
    }
    if (key.GetString("DiscoveryToken", &text) == Result::Ok) {
        if (IsUsableToken(text)) {
            s.discoveryToken = text;
        } else {
            note("NetworkSettings: DiscoveryToken is not 8 printable characters; the default is used");
        }
    }
    if (key.GetString("ListenAddress", &text) == Result::Ok) {
        uint32_t address = 0;
        if (text.empty() || plat::net::ParseIPv4(text, &address)) {
            s.listenAddress = text;
        } else {
            note("NetworkSettings: ListenAddress '" + text + "' is not an IPv4 address; every interface is used");
        }
    }
    uint32_t clients = 0;
    if (key.GetDword("MaxClients", &clients) == Result::Ok) {
        // Compared while still unsigned, so 0xFFFFFFFF is refused instead of becoming a negative
        // int.
        if (clients >= 1 && clients <= static_cast<uint32_t>(kMaxClientsLimit)) {
            s.maxClients = static_cast<int>(clients);
        } else {
            note(plat::Format("NetworkSettings: MaxClients %u is not 1 to %d; %d is used", clients,
                              kMaxClientsLimit, kDefaultMaxClients));
        }
    }
    return s;
}
