#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/messages/message_target.h"
#include "platform/net/socket.h"
#include "platform/sync/event.h"
#include "platform/sync/mutex.h"
#include "platform/sync/thread.h"
#include "recorder/network/legacy/CNetworkPacket.h"
#include "recorder/network/legacy/PacketQueue.h"

class CConnection;
// Receives a packet whose number matches its entry; the packet is deleted
// after the call.
using ConnectionCallback = void (*)(CNetworkPacket* packet, unsigned long user, CConnection* connection);

// A TCP connection of the text-header protocol. It receives from the moment
// it exists, on a thread of its own: each packet is handed to the callback
// registered for its number, or queued and announced to the parent with 7813
// (wParam = this connection, lParam = the user data). A failure or the
// peer's end posts 7815 once; GetLastError says why.
//
// A header is read until the terminator (or "\nE\n", the ending of the
// network commander's replies) appears, across as many reads as it takes, up
// to 100,000 bytes; a longer header, a length that is negative or above
// CNetworkPacket::kMaxPayloadLength ends the connection.
//
// CloseConnection (also the destructor) wakes the receive thread, joins it and
// closes the socket; nothing is posted after it.
class CConnection {
public:
    static constexpr uint32_t kPacketQueued = 7813;
    static constexpr uint32_t kConnectionEnded = 7815;
    static constexpr int kMaxCallbacks = 9;

    // startGate (may be null): the receive thread posts nothing before it is
    // set, so whoever hands the connection over can announce it first.
    CConnection(plat::msg::TargetId parent, std::unique_ptr<plat::net::Socket> socket, const char* address,
                int port, int negotiatedPort, unsigned long userData,
                std::shared_ptr<plat::Event> startGate = nullptr);
    ~CConnection();
    CConnection(const CConnection&) = delete;
    CConnection& operator=(const CConnection&) = delete;

    // Bytes sent (the whole packet), or -1 (reason in GetLastError).
    long Send(const std::string& extra, int number, const char* payload, int length);
    void SetTerminator(const std::string& terminator);
    // Before packets with that number can arrive; ignored after 9 entries.
    void SetCallback(ConnectionCallback callback, int number, unsigned long user);

    void PushPacket(CNetworkPacket* packet);
    CNetworkPacket* PopPacket(bool remove);
    int GetPacketCount();
    void RemoveAllPackets();
    bool IsReceiveThreadRunning() const { return receiving_.load(); }
    std::string GetLastError();
    std::string GetIP() const { return address_; }
    int GetPort() const { return port_; }
    int GetNegotiatedPort() const { return negotiatedPort_; }
    unsigned long GetUserData() const { return userData_.load(); }
    void SetUserData(unsigned long user) { userData_ = user; }
    void PostToParent(uint32_t message, plat::msg::WParam wParam, plat::msg::LParam lParam);
    void CloseConnection();

private:
    void Receive();
    // The next packet off the stream; null with the reason in last error.
    std::unique_ptr<CNetworkPacket> ReceivePacket();
    // Appends one read's bytes to pending_; false at the end or a failure.
    bool ReadMore(const char* during, int remaining);
    void SetLastError(const std::string& text);

    const plat::msg::TargetId parent_;
    std::unique_ptr<plat::net::Socket> socket_;
    const std::string address_;
    const int port_;
    const int negotiatedPort_;
    std::atomic<unsigned long> userData_;
    plat::Mutex sendLock_;
    plat::Mutex stateLock_;  // terminator, last error
    std::string terminator_ = CNetworkPacket::DefaultTerminator();
    std::string lastError_;
    PacketQueue packets_;
    struct Callback {
        ConnectionCallback callback;
        int number;
        unsigned long user;
    };
    Callback callbacks_[kMaxCallbacks] = {};
    std::atomic<int> callbackCount_{0};
    std::atomic<bool> receiving_{false};
    std::atomic<bool> closing_{false};
    // Bytes read past the last packet (the start of the next one).
    std::string pending_;
    std::shared_ptr<plat::Event> startGate_;
    plat::Thread receiveThread_;
};
