#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/messages/message_target.h"
#include "platform/net/socket.h"
#include "platform/sync/mutex.h"
#include "platform/sync/thread.h"

// One connected TCP socket with its receive thread. The thread calls the
// virtual ReceiveOne until it answers non-zero, then posts exactly one end
// message to the owner: closedMessage for kShutdown (10058), errorMessage for
// anything else, wParam = the connection id. It knows no packet format.
//
// Identity: each connection has a process-unique id that is never reused
// (descriptor numbers are), carried in every message it posts.
//
// Lifetime: Close wakes the receive thread, joins it and then closes the
// socket, exactly once. A derived class whose ReceiveOne uses its own members
// must call Close at the start of its destructor. Close must not be called
// from the receive thread itself (it then only wakes the socket).
//
// Sends (from any thread) are serialised by the send lock; a send that could
// not put every byte on the wire ends the connection, since the peer's stream
// would be out of step from there on.
class tcpConnection {
public:
    static constexpr int kShutdownCode = plat::net::kShutdown;
    // How long one send call waits for room in the socket.
    static constexpr int kSendTimeoutMs = 5000;

    tcpConnection(plat::msg::TargetId owner, uint32_t dataMessage, uint32_t errorMessage,
                  uint32_t closedMessage);
    virtual ~tcpConnection();
    tcpConnection(const tcpConnection&) = delete;
    tcpConnection& operator=(const tcpConnection&) = delete;

    // Bytes sent; fewer than length means the connection has been ended.
    virtual int SendBuffer(const char* data, int length);
    // True when the receive thread has ended (or there was none).
    virtual bool Close();
    // Takes the connected socket and starts the receive thread; null does
    // nothing. The result is always false (callers ignore it).
    virtual bool AttachSocket(std::unique_ptr<plat::net::Socket> socket);
    // 0: go on receiving; anything else ends the loop. The base answers -1.
    virtual int ReceiveOne();
    virtual int UnusedOperation() { return -1; }

    // Sends until every byte went out, at most 100 calls and 12 failures; a
    // timeout or a woken socket ends it at once. Bytes sent.
    static int SendAll(plat::net::Socket* socket, const char* data, int length, int* lastError,
                       int* callCount);

    bool IsReceiving();
    // Dotted address of the peer, "" before a socket was attached.
    std::string GetPeerAddress() const;
    uint32_t GetPeerIPv4() const { return peer_.address; }
    uint64_t GetConnectionId() const { return id_; }
    void PostToOwner(uint32_t message, plat::msg::WParam wParam, plat::msg::LParam lParam);
    // How long one send waits for room before the connection is given up.
    void SetSendTimeout(int timeoutMs);
    // Limits on receiving, set before AttachSocket (plat::kInfinite, the
    // default, for none): idleMs between units (a unit's first byte must
    // come within it), unitMs for a whole unit from its first byte.
    void SetReceiveLimits(int idleMs, int unitMs);
    // Why the receive loop ended when a limit ended it ("" otherwise).
    std::string GetTimeoutReason() const;

protected:
    // Waits (up to the idle limit) for the first bytes of a unit and reads
    // what has come, at most length; the unit's time limit starts. 0 with
    // *got > 0, else kShutdownCode (the peer ended, the socket failed or was
    // woken, or the idle limit passed).
    int ReceiveUnitStart(void* buffer, int length, int* got);
    // Reads exactly length bytes, within the unit's time limit once a unit
    // has started: 0 when all arrived, else kShutdownCode (as above, or the
    // unit's limit passed).
    int ReceiveExactly(void* buffer, int length);
    // Ends the connection from inside: the receive thread stops and posts
    // its end message.
    void EndConnection();
    uint32_t DataMessage() const { return dataMessage_; }

private:
    void Receive();

    const plat::msg::TargetId owner_;
    const uint32_t dataMessage_;
    const uint32_t errorMessage_;
    const uint32_t closedMessage_;
    const uint64_t id_;
    // Set once by AttachSocket (under the send lock), kept until destruction.
    std::unique_ptr<plat::net::Socket> socket_;
    // The same socket for waking it without the send lock (a sender may hold
    // that lock while it waits for room).
    std::atomic<plat::net::Socket*> wakeable_{nullptr};
    plat::net::Endpoint peer_;
    plat::Thread receiveThread_;
    // Serialises sends, and a send against the closing of the socket.
    plat::Mutex sendLock_;
    plat::Mutex stateLock_;  // guards receiving_
    bool receiving_ = false;
    std::atomic<bool> attached_{false};
    std::string peerText_;
    int sendTimeoutMs_ = kSendTimeoutMs;
    int idleTimeoutMs_ = -1;
    int unitTimeoutMs_ = -1;
    // Receive thread only: the steady-clock instant the current unit must
    // be complete by (0: no unit under way or no limit).
    int64_t unitDeadlineNs_ = 0;
    mutable plat::Mutex reasonLock_;
    std::string timeoutReason_;
};
