/*
 * Decides which peer addresses are accepted and how large a payload may be. Load starts from the
 * built-in defaults and replaces each one only by a registry value that passes its check, so
 * callers get a policy in every case.
 */
#include "recorder/network/legacy/PeerPolicy.h"

#include <algorithm>

#include "platform/fmt/c_format.h"
#include "platform/net/address.h"
#include "platform/registry/registry.h"
#include "recorder/network/NetworkSettings.h"

PeerPolicy::PeerPolicy() : allowList{plat::net::kLoopbackAddress} {}

bool PeerPolicy::Allows(uint32_t peerAddress) const {
    // Matches whole addresses, not ranges; an empty list allows nobody.
    return std::find(allowList.begin(), allowList.end(), peerAddress) != allowList.end();
}

PeerPolicy PeerPolicy::Load(std::vector<std::string>* notes) {
    using plat::registry::Key;
    using plat::registry::Result;
    PeerPolicy p;
    Key key;
    if (Key::Open(plat::registry::Root::LocalMachine, kRegistryPath, &key) != Result::Ok) return p;
    auto note = [&](const std::string& line) {
        if (notes != nullptr) notes->push_back(line);
    };
    std::string text;
    // A missing value is passed over silently; only one that is present and refused leaves a note.
    if (key.GetString("PeerAllowList", &text) == Result::Ok &&
        !NetworkSettings::ParseAllowList(text, &p.allowList)) {
        note("PeerPolicy: PeerAllowList '" + text + "' is not a list of IPv4 addresses; only 127.0.0.1 is taken");
    }
    uint32_t bytes = 0;
    if (key.GetDword("MaxPackageBytes", &bytes) == Result::Ok) {
        // Compared while still unsigned, so 4294967295 is refused as too large instead of turning
        // into -1.
        if (bytes >= 1 && bytes <= static_cast<uint32_t>(kMaxPayloadLimit)) {
            p.maxPayloadBytes = static_cast<int>(bytes);
        } else {
            note(plat::Format("PeerPolicy: MaxPackageBytes %u is not 1 to %d; %d is used", bytes, kMaxPayloadLimit,
                              kDefaultMaxPayload));
        }
    }
    return p;
}
