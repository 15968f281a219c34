#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The local settings of the recorder's network services. Load reads them from
// the registry store, key HKEY_LOCAL_MACHINE\SOFTWARE\Tamberlo\Recorder\Network:
//   "RemoteWriteAllowList"  addresses allowed to replace the configuration,
//                           separated by blanks, commas or semicolons
//                           (default "127.0.0.1")
//   "DiscoveryToken"        the 8 printable ASCII bytes of a discovery
//                           request (default "KELVORAK")
//   "ListenAddress"         the address the TCP listener binds ("" = every
//                           interface, the default)
//   "MaxClients"            configuration clients connected at once (DWORD,
//                           1..1024, default 64); the next one is accepted
//                           and closed at once, with a log line
// A value that is missing or unusable keeps its default (and is logged).
struct NetworkSettings {
    static constexpr const char* kRegistryPath = "SOFTWARE\\Tamberlo\\Recorder\\Network";
    static constexpr const char* kDefaultDiscoveryToken = "KELVORAK";
    static constexpr int kDiscoveryRequestPort = 11110;
    static constexpr int kDiscoveryReplyPort = 11111;
    static constexpr int kDefaultMaxClients = 64;
    static constexpr int kMaxClientsLimit = 1024;

    std::vector<uint32_t> remoteWriteAllowList;  // host-order IPv4 addresses
    std::string discoveryToken = kDefaultDiscoveryToken;
    std::string listenAddress;
    int discoveryRequestPort = kDiscoveryRequestPort;
    int discoveryReplyPort = kDiscoveryReplyPort;
    int maxDiscoveryRepliesPerSecond = 10;
    size_t maxQueuedBytesPerClient = 8u * 1024u * 1024u;
    int maxClients = kDefaultMaxClients;
    // A client that starts no packet for this long is disconnected.
    int clientIdleTimeoutMs = 120000;
    // A packet (header and payload) must arrive whole within this long of
    // its first byte.
    int packetTimeoutMs = 30000;
    // Descriptors the listener leaves free for the recording: a connection
    // accepted on a descriptor this close to the process's limit is closed
    // at once.
    int reservedDescriptors = 256;

    NetworkSettings();
    // notes receives a line per value that kept its default for a reason.
    static NetworkSettings Load(std::vector<std::string>* notes);

    bool MayWriteConfiguration(uint32_t peerAddress) const;
    // Parses an allow-list text; false (list untouched) when an entry is not
    // a dotted IPv4 address.
    static bool ParseAllowList(const std::string& text, std::vector<uint32_t>* out);
    // 8 printable ASCII bytes.
    static bool IsUsableToken(const std::string& token);
};
