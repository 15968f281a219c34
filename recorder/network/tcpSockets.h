#pragma once
#include <string>
#include <vector>

class IPAddressInfo;

// Socket start-up. Nothing needs starting on this system; the flag stays for
// callers that ask.
class tcpSockets {
public:
    virtual ~tcpSockets() = default;
    bool InitSockets();
    bool IsInitialized() const { return initialized_; }
    // The address of the first interface that has a hardware address, a
    // default gateway and a mask; "" when none qualifies.
    void GetLocalIP(std::string* out);

private:
    bool initialized_ = false;
};

// Adapter queries.
class tcpSocketsEx : public tcpSockets {
public:
    // Appends (caller owns) one record per interface whose default gateway is
    // set: name, first address, gateway, mask. 0 on success.
    int GetAdapters(std::vector<IPAddressInfo*>* out);
    // True for "127.0.0.1" and for any address of GetAdapters.
    bool IsLocalAddress(const std::string& address);
};
