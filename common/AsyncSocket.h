#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/messages/message.h"
#include "platform/net/socket.h"
#include "platform/sync/thread.h"

// A socket that tells its owner when it can act, like a window-bound
// asynchronous socket: a watcher thread of its own waits on the descriptor
// and posts a notice to the notice target; the owner's thread hands each
// notice to DispatchNotice, which runs OnReceive, OnSend, OnAccept,
// OnConnect or OnClose there. Receive, Send, Accept and the like never
// block: they answer -1 (or false) with kWouldBlock (10035) in LastError
// when nothing can be done now, and a later notice says when to try again.
//
// A notice is given once and again only after its handler ran: read (and
// accept) notices are re-armed when the handler returns, the write notice
// when a send would block. A stream whose peer ended (nothing left to read)
// gets one close notice.
//
// The watcher never touches anything of the owner's: it only posts. Close
// (also the destructor, and it must run on the owner's thread) stops and
// joins the watcher before the descriptor is closed; notices still queued
// for the closed socket are then dropped by DispatchNotice.
class CAsyncSocket {
public:
    // Posted to the notice target: wParam = the socket's serial number,
    // lParam = the notice (low byte) and its error code (above it).
    static constexpr uint32_t kNoticeMessage = 0x7F10;
    enum Notice : int { kRead = 1, kWrite = 2, kAccept = 8, kConnect = 16, kClose = 32 };
    static constexpr int kStream = 1;    // SOCK_STREAM
    static constexpr int kDatagram = 2;  // SOCK_DGRAM
    static constexpr int kConnectTimeoutMs = 10000;

    CAsyncSocket();
    virtual ~CAsyncSocket();
    CAsyncSocket(const CAsyncSocket&) = delete;
    CAsyncSocket& operator=(const CAsyncSocket&) = delete;

    // Where notices go (before Create or Accept). A socket without one gets
    // no notices.
    void SetNoticeTarget(plat::msg::TargetId target) { noticeTarget_ = target; }
    plat::msg::TargetId GetNoticeTarget() const { return noticeTarget_; }
    // Runs the handler a notice names on the calling thread; true when the
    // message was a notice (also one for a socket that is gone).
    static bool DispatchNotice(const plat::msg::Message& message);

    // Opens and binds the socket (address null or "": every interface for a
    // datagram socket, loopback for a stream socket, which is bound only
    // when port is not 0 or an address is given). False with LastError set.
    bool Create(unsigned port = 0, int type = kStream, const char* address = nullptr);
    bool Listen(int backlog = 5);
    // Takes a waiting connection into connected (a socket not yet created).
    // A peer outside the allowed peers (SetAllowedPeers) is closed at once
    // and the call answers false with kAccessDenied (10013).
    bool Accept(CAsyncSocket& connected, std::string* peerAddress = nullptr, unsigned* peerPort = nullptr);
    // Starts connecting to a dotted IPv4 address; the connect notice tells
    // how it went. False at once for a bad address or port.
    bool Connect(const std::string& host, unsigned port);
    virtual int Receive(void* buffer, int length);
    virtual int Send(const void* data, int length);
    int ReceiveFrom(void* buffer, int length, std::string* address, unsigned* port);
    int SendTo(const void* data, int length, unsigned port, const std::string& address);
    bool GetSockName(std::string* address, unsigned* port) const;
    bool GetPeerName(std::string* address, unsigned* port) const;
    // Waits up to timeoutMs for room to send (the owner's thread blocks for
    // at most that long); false when none came.
    bool WaitForRoom(int timeoutMs);
    void Close();
    bool IsOpen() const { return socket_ != nullptr && socket_->IsOpen(); }
    bool IsStream() const { return type_ == kStream; }

    // Host-order addresses Accept takes connections from; an empty list
    // (the default) takes any.
    void SetAllowedPeers(std::vector<uint32_t> peers) { allowedPeers_ = std::move(peers); }
    bool IsPeerAllowed(uint32_t address) const;

    // The calling thread's last error of these calls (socket_errors.h).
    static int GetLastError();

protected:
    virtual void OnReceive(int error);
    virtual void OnSend(int error);
    virtual void OnAccept(int error);
    virtual void OnConnect(int error);
    virtual void OnClose(int error);

private:
    struct Watch;
    // What the watcher reads once, taken on the owner's thread.
    struct RunInfo {
        plat::msg::TargetId target;
        uint64_t serial;
        int fd;
        bool stream;
    };
    bool Start(std::unique_ptr<plat::net::Socket> socket, int type, bool connected);
    void Run(Watch* watch, RunInfo info);
    void Arm(int notices);

    plat::msg::TargetId noticeTarget_ = plat::msg::kNoTarget;
    std::unique_ptr<plat::net::Socket> socket_;
    std::unique_ptr<Watch> watch_;
    plat::Thread watcher_;
    uint64_t serial_ = 0;
    int type_ = kStream;
    bool listening_ = false;
    std::vector<uint32_t> allowedPeers_;
};
