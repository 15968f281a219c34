#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/messages/message_target.h"
#include "platform/sync/mutex.h"
#include "recorder/network/DiscoveryRateLimit.h"
#include "recorder/network/SocketThread.h"

// One datagram the listener queued.
struct DiscoveryDatagram {
    std::string address;
    std::string data;   // up to its first zero byte
    unsigned port = 0;  // the sender's port in network byte order
};

// The older discovery service: sends a text as a UDP broadcast, listens for
// texts on a port and queues them for a message target (2375 per queued
// datagram; 2374 with wParam 1, 2 or 3 when the listener cannot start), and
// answers questions about this machine. At most 10 datagrams a second are
// queued, and at most 1000 wait; the rest are dropped. The destructor wakes
// and joins the listener.
class ctqDiscovery {
public:
    static constexpr uint32_t kListenFailed = 2374;
    static constexpr uint32_t kDatagramQueued = 2375;
    static constexpr int kMaxDatagram = 5000;
    static constexpr size_t kMaxQueued = 1000;
    // What GetHostOS reports on this system: the value of the newest
    // version family the protocol knows ("platform 2, major version 6").
    static constexpr int kHostOSVersion = 10;

    ctqDiscovery();
    explicit ctqDiscovery(plat::msg::TargetId window);
    ~ctqDiscovery();
    ctqDiscovery(const ctqDiscovery&) = delete;
    ctqDiscovery& operator=(const ctqDiscovery&) = delete;

    void SetHWND(plat::msg::TargetId window) { window_ = window; }
    // "127.0.0.1", then up to 10 addresses the host name resolves to.
    void EnumerateLocalIPs();
    int GetLocalIPCount();
    std::string GetLocalIP(int index);
    bool IsIPLocal(const std::string& address);
    // "" when the name does not fit in 25 bytes with its terminator.
    std::string GetHostName();
    // The first interface with a hardware address, a gateway and a mask.
    std::string GetHostIP();
    // "AA:BB:CC:DD:EE:FF" of that interface, else of the last one listed.
    std::string GetCurrentMAC();
    bool HasMAC(const std::string& mac);
    int GetHostOS() const { return kHostOSVersion; }
    // This machine's identifier (/etc/machine-id); false when unreadable.
    bool GetWindowsProductID(std::string* out);

    // To 255.255.255.255, or to 127.0.0.1 when GetHostIP has no address.
    void SendBroadcast(int port, const std::string& message);
    void SendLocalBroadcast(int port, const std::string& message);
    void ListenForBroadcast(int port);
    // The bound port once the listener receives (waits up to timeoutMs).
    int WaitForListenPort(int timeoutMs);
    bool GetReceivedData(std::string* address, std::string* data, unsigned* port);
    std::string GetReceivedData();

protected:
    // Sockets need no start here; the answer is false, as the older
    // interface's was, and nothing depends on it.
    bool InitSockets() { return false; }

private:
    void ListenForBroadcastProc(SocketThread* listener);
    void Post(uint32_t message, plat::msg::WParam wParam);
    void StopListening();

    std::atomic<plat::msg::TargetId> window_{plat::msg::kNoTarget};
    plat::Mutex lock_;  // lists
    std::vector<std::string> localIPs_;
    std::deque<DiscoveryDatagram> received_;
    DiscoveryRateLimit rate_{10};
    std::unique_ptr<SocketThread> listener_;
    int port_ = 0;
};
