#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Which peers the older network layer and the package socket talk to, and
// how large a package a peer may announce. Listeners take connections, and
// receivers take datagrams, only from addresses on the allow-list; a
// package whose declared length is above the cap (or negative) ends the
// connection instead of growing a buffer to the peer's size.
//
// Load reads the registry store, key
// HKEY_LOCAL_MACHINE\SOFTWARE\Tamberlo\Selmark\Network:
//   "PeerAllowList"    addresses separated by blanks, commas or semicolons
//                      (default "127.0.0.1")
//   "MaxPackageBytes"  the largest payload a peer may announce (DWORD,
//                      1 .. 256 MiB, default 16 MiB)
// A value that is missing or unusable keeps its default (and is noted).
struct PeerPolicy {
    static constexpr const char* kRegistryPath = "SOFTWARE\\Tamberlo\\Selmark\\Network";
    static constexpr int kDefaultMaxPayload = 16 * 1024 * 1024;
    static constexpr int kMaxPayloadLimit = 256 * 1024 * 1024;

    std::vector<uint32_t> allowList;  // host-order IPv4 addresses
    int maxPayloadBytes = kDefaultMaxPayload;

    PeerPolicy();
    static PeerPolicy Load(std::vector<std::string>* notes);
    bool Allows(uint32_t peerAddress) const;
};
