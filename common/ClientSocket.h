#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "common/AsyncSocket.h"
#include "common/PackageReader.h"
#include "common/SocketPackage.h"
#include "platform/messages/message.h"
#include "platform/sync/mutex.h"

struct PeerPolicy;

// A socket that exchanges packages with a peer (CSocketPackage: type,
// length, payload). Received packages are queued, and the owner is told of
// each; packages are sent with a short retry. The caller creates, connects,
// listens and accepts through CAsyncSocket, whose notices are posted to the
// owner, whose thread hands them to CAsyncSocket::DispatchNotice: every
// handler below runs there and never waits on the network for long.
//
// Messages posted to the owner:
//   10076  a package was queued: wParam = the socket; lParam = 0 for a
//          stream package, for a datagram the sender's dotted address, a
//          zero-terminated text the message's payload owns
//   10024  the peer closed the connection: wParam = the socket, lParam = the
//          error code
//   10026  a connect succeeded: wParam = the socket
//   10123  an error: wParam = 0 send failed, 1 connect failed, 2 receive
//          failed or the peer was refused; lParam = the socket
//
// A stream package whose declared length is negative or above the peer
// policy's cap (16 MiB by default) is refused without taking memory for it:
// 10123 (2) is posted and the connection closed. A send that cannot finish
// after its retries posts 10123 (0) and closes a stream connection (the
// peer's stream would be out of step). Datagrams from senders outside the
// policy's allow-list are dropped, and Accept refuses such peers.
class CtqClientSocket : public CAsyncSocket {
public:
    static constexpr uint32_t kPackageReceived = 10076;
    static constexpr uint32_t kConnectionClosed = 10024;
    static constexpr uint32_t kConnected = 10026;
    static constexpr uint32_t kError = 10123;
    enum ErrorKind { kSendFailed = 0, kConnectFailed = 1, kReceiveFailed = 2 };
    static constexpr int kReceiveCapacity = 1000000;
    static constexpr int kSendRetries = 10;
    static constexpr int kSendRetryWaitMs = 10;
    static constexpr int kMaxDatagram = 65536;

    // A datagram socket for sending to that peer (the caller creates it).
    CtqClientSocket(plat::msg::TargetId owner, const std::string& peerAddress, unsigned peerPort);
    CtqClientSocket(plat::msg::TargetId owner, const char* peerAddress, unsigned peerPort)
        : CtqClientSocket(owner, std::string(peerAddress != nullptr ? peerAddress : ""), peerPort) {}
    CtqClientSocket(plat::msg::TargetId owner, bool connected = false, bool udp = false);
    ~CtqClientSocket() override;

    // The allow-list and the payload cap (PeerPolicy::Load by default).
    void SetPeerPolicy(const PeerPolicy& policy);

    // Sends the complete packet of a typed package; deleteAfter deletes it
    // after the attempt, sent or not. False when not everything was sent.
    bool SendPackage(CSocketPackage* package, bool deleteAfter);
    // Sends a raw package's bytes as they are, without waiting for room.
    bool SendPackageRaw(CSocketPackage* package, bool deleteAfter);
    // The oldest queued package, now the caller's; null when none.
    CSocketPackage* GetNextPackage();
    void Reset();
    bool IsConnected() const { return connected_; }
    bool IsTCP() const { return !udp_; }
    bool IsUDP() const { return udp_; }
    std::string GetIP() const { return peerAddress_; }
    unsigned GetPeerPort() const { return peerPort_; }
    int GetQueuedCount();
    int GetReceiveCapacity() const { return reader_ ? reader_->Capacity() : 0; }
    // The name of a socket error number ("WSAETIMEDOUT"), else "UNKNOWN : n".
    static std::string GetErrorText(int code);
    void Log(const std::string&, int) {}

    int Receive(void* buffer, int length) override { return CAsyncSocket::Receive(buffer, length); }
    int Send(const void* data, int length) override { return CAsyncSocket::Send(data, length); }

protected:
    void AddToReceivedQueue(CSocketPackage* package);
    void AddToReceivedQueue(CSocketPackage* package, const std::string& sender);
    void RemoveAllPackages();

    void OnReceive(int error) override;
    void OnSend(int error) override;
    void OnAccept(int error) override;
    void OnConnect(int error) override;
    void OnClose(int error) override;

private:
    void ReceiveStream();
    void ReceiveDatagram();
    // Sends length bytes; waits for room between tries when wait is set.
    bool SendBytes(const char* data, int length, bool wait);
    void PostToOwner(uint32_t message, plat::msg::WParam wParam, plat::msg::LParam lParam);
    // Closes a stream whose peer is out of step or hostile.
    void DropConnection();

    const plat::msg::TargetId owner_;
    const bool udp_;
    bool canSend_ = true;
    bool connected_ = false;
    std::unique_ptr<PackageReader> reader_;
    std::vector<char> datagram_;
    int maxPayload_;
    std::deque<std::unique_ptr<CSocketPackage>> queue_;  // oldest first
    plat::Mutex queueLock_;
    std::string peerAddress_;
    unsigned peerPort_ = 0;
};
