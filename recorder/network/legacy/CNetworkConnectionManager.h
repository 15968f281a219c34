#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/messages/queue_target.h"
#include "platform/sync/mutex.h"
#include "platform/sync/thread.h"
#include "recorder/network/SocketThread.h"
#include "recorder/network/legacy/CConnection.h"
#include "recorder/network/legacy/CConnectionUDP.h"
#include "recorder/network/legacy/PeerPolicy.h"
#include "recorder/network/legacy/ctqDiscovery.h"

// Sets up text-header connections for a parent message target: listens for
// TCP connections, connects to hosts, and keeps one UDP receiver per port.
// Messages to the parent:
//   8224  listening failed or ended (last error says why)
//   8225  a connection was accepted: wParam = the CConnection, which the
//         message's payload owns; the parent takes it with
//         payload.Release() (a dropped message closes it)
//   8226  a connect request failed: lParam = its user data
//   8227  a connect request succeeded: wParam/payload as for 8225, lParam =
//         the user data
//   8813-8816  a UDP receiver's notice: wParam = its port (8816: the
//         receiver failed and is already gone)
// Connections are accepted, and datagrams taken, only from the peers on the
// allow-list of its PeerPolicy (read from the registry store at
// construction, loopback by default); any other peer's connection is closed
// at once, with the last error saying so, and its datagrams are dropped.
// It has no window: the receivers' notices are handled on a thread of its
// own. The destructor posts nothing, wakes every thread and joins it, and
// deletes the receivers.
class CNetworkConnectionManager {
public:
    static constexpr uint32_t kListenFailed = 8224;
    static constexpr uint32_t kAccepted = 8225;
    static constexpr uint32_t kConnectFailed = 8226;
    static constexpr uint32_t kConnected = 8227;
    static constexpr int kConnectTimeoutMs = 10000;

    explicit CNetworkConnectionManager(plat::msg::TargetId parent);
    ~CNetworkConnectionManager();
    CNetworkConnectionManager(const CNetworkConnectionManager&) = delete;
    CNetworkConnectionManager& operator=(const CNetworkConnectionManager&) = delete;

    bool InitSockets() { return true; }
    // Listens on host's IPv4 address, on loopback (127.0.0.1) when host is
    // empty; a host that is no IPv4 address fails the listen (the last error
    // says so). A second call restarts on the new port.
    void ListenForConnections(int port, const std::string& host);
    // The listening port once bound (waits up to timeoutMs), else 0.
    int WaitForListenPort(int timeoutMs);
    void Connect(const std::string& host, int port, unsigned long userData);
    void SetConnectionTerminator(const std::string& terminator);
    // For connections accepted and receivers started from now on.
    void SetPeerPolicy(const PeerPolicy& policy);
    PeerPolicy GetPeerPolicy();

    bool StartUDPReceiver(int port, const char* address);
    bool RemoveUDPReceiver(int port);
    bool HaveUDPReceived(int port);
    int GetUDPReceiverCount();
    bool GetUDPReceiverInfo(int index, unsigned* port, std::string* address);
    // The oldest packet of the receiver of port (owned by the caller when
    // remove), its address into *address; null without such a receiver.
    CNetworkPacket* PopUDPPacket(int port, std::string* address, bool remove);
    // The same with the receiver's address (at most 15 characters and a
    // terminating zero) copied into a buffer of at least 16 characters; null,
    // and the buffer untouched, when no receiver has that port.
    CNetworkPacket* PopUDPPacket(int port, char& address, bool remove);
    void RemoveAllUDPListeners();

    bool IsListenThreadRunning() const { return listening_.load(); }
    int GetListenPort() const { return listenPort_.load(); }
    std::string GetLastError();
    void PostToParent(uint32_t message, plat::msg::WParam wParam, plat::msg::LParam lParam,
                      plat::msg::Payload payload = {});

private:
    struct ConnectAttempt {
        std::string host;
        int port = 0;
        plat::net::Socket* socket = nullptr;  // while connecting, for waking
        plat::Thread thread;
        std::atomic<bool> done{false};
    };

    void Listen(SocketThread* listener, int port);
    void InternalConnect(ConnectAttempt* attempt, unsigned long userData);
    void HandleOwnMessages();
    void SetLastError(const std::string& text);
    void StopListening();
    CConnectionUDP* FindReceiver(int port);

    const plat::msg::TargetId parent_;
    std::atomic<bool> closing_{false};
    std::atomic<bool> listening_{false};
    std::atomic<int> listenPort_{0};
    plat::Mutex lock_;  // everything below
    std::string lastError_;
    std::string listenHost_;
    std::string terminator_;
    PeerPolicy policy_;
    std::unique_ptr<SocketThread> listener_;
    std::vector<std::unique_ptr<ConnectAttempt>> connects_;
    std::vector<std::unique_ptr<CConnectionUDP>> receivers_;
    plat::msg::QueueTarget own_;
    plat::Thread ownThread_;
    ctqDiscovery discovery_;
};
