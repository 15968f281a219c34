#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/messages/message_target.h"
#include "platform/net/socket.h"
#include "platform/sync/event.h"
#include "platform/sync/mutex.h"
#include "platform/sync/thread.h"
#include "recorder/network/legacy/CNetworkPacket.h"
#include "recorder/network/legacy/PacketQueue.h"

// A UDP endpoint of the text-header protocol: one datagram is one packet.
// The receive thread queues each datagram that holds a terminator and posts
// 8813 (wParam = this endpoint); a failure posts 8816. SendTo posts 8814 or
// 8815. The payload of a received packet is what follows the header in the
// datagram, whatever the length line says; a packet larger than one datagram
// is refused instead of being split. A receiver given an allow-list drops
// datagrams from every other sender. CloseConnection (also the destructor)
// wakes and joins the receive thread; nothing is posted after it.
class CConnectionUDP {
public:
    static constexpr uint32_t kPacketQueued = 8813;
    static constexpr uint32_t kPacketSent = 8814;
    static constexpr uint32_t kSendFailed = 8815;
    static constexpr uint32_t kReceiveEnded = 8816;
    // The largest UDP payload over IPv4.
    static constexpr int kMaxDatagram = 65507;

    // port 0 starts no receiver; address (may be null) is the address the
    // receiver binds; allowedSenders (null: any sender) the host-order
    // addresses whose datagrams it takes.
    CConnectionUDP(plat::msg::TargetId parent, unsigned port, const char* address,
                   const std::vector<uint32_t>* allowedSenders = nullptr);
    ~CConnectionUDP();
    CConnectionUDP(const CConnectionUDP&) = delete;
    CConnectionUDP& operator=(const CConnectionUDP&) = delete;

    bool StartReceiver(int port);
    long SendTo(const std::string& address, int port, const std::string& extra, int number, const char* payload,
                int length);

    void PushPacket(CNetworkPacket* packet);
    CNetworkPacket* PopPacket(bool remove);
    int GetPacketCount();
    void RemoveAllPackets();
    bool IsReceiveThreadRunning() const { return receiving_.load(); }
    std::string GetLastError();
    // The bind address, then the sender of the latest datagram.
    std::string GetIP();
    int GetReceiverPort() const { return receiverPort_.load(); }
    // The port the receiver bound once it receives (waits up to timeoutMs).
    int WaitForBoundPort(int timeoutMs);
    void PostToParent(uint32_t message, plat::msg::WParam wParam, plat::msg::LParam lParam);
    void CloseConnection();

private:
    void Receive();
    void SetLastError(const std::string& text);
    void Fail(const std::string& text);

    const plat::msg::TargetId parent_;
    plat::net::Socket socket_;
    plat::Mutex stateLock_;  // address, last error
    std::string address_;
    std::string lastError_;
    PacketQueue packets_;
    // Set before the receive thread starts, read only by it.
    bool checkSenders_ = false;
    std::vector<uint32_t> allowedSenders_;
    std::atomic<int> receiverPort_{0};
    std::atomic<int> boundPort_{0};
    std::atomic<bool> receiving_{false};
    std::atomic<bool> closing_{false};
    plat::Event settled_{plat::EventReset::Manual};
    plat::Thread receiveThread_;
};
