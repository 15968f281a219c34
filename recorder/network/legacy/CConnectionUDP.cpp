/*
 * Sends and receives packets as single UDP datagrams over one socket. The receive thread binds the
 * socket, then turns each accepted datagram into a queued packet and a message to the parent;
 * SendTo works on the caller's thread and reports its outcome both by return value and by message.
 * WaitForBoundPort blocks until Receive has bound or failed. stateLock_ covers the address and the
 * last error, while the allow-list needs no lock because it is filled before the thread starts.
 */
#include "recorder/network/legacy/CConnectionUDP.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <vector>

#include "platform/fmt/c_format.h"
#include "platform/net/address.h"

namespace {
constexpr size_t kReceiveBuffer = 100000;
}

CConnectionUDP::CConnectionUDP(plat::msg::TargetId parent, unsigned port, const char* address,
                               const std::vector<uint32_t>* allowedSenders)
    : parent_(parent) {
    if (address != nullptr) address_ = std::string(address).substr(0, 15);
    // A null list admits every sender, whereas an empty list still turns the check on and so drops
    // every datagram.
    if (allowedSenders != nullptr) {
        checkSenders_ = true;
        allowedSenders_ = *allowedSenders;
    }
    // Opened even when no receiver is started, since SendTo uses the same socket.
    socket_.Open(plat::net::Socket::Kind::Datagram);
    socket_.SetSendTimeout(5000);
    if (port != 0) StartReceiver(static_cast<int>(port));
}

CConnectionUDP::~CConnectionUDP() { CloseConnection(); }

void CConnectionUDP::SetLastError(const std::string& text) {
    plat::MutexLock lock(stateLock_);
    lastError_ = text;
}

std::string CConnectionUDP::GetLastError() {
    plat::MutexLock lock(stateLock_);
    return lastError_;
}

std::string CConnectionUDP::GetIP() {
    plat::MutexLock lock(stateLock_);
    return address_;
}

bool CConnectionUDP::StartReceiver(int port) {
    // One receiver per object: a second thread would bind and read the same socket.
    if (receiveThread_.Joinable()) return false;
    receiverPort_ = port;
    receiving_ = true;
    if (!receiveThread_.Start("CConnectionUDP", [this] { Receive(); })) {
        receiving_ = false;
        return false;
    }
    return true;
}

int CConnectionUDP::WaitForBoundPort(int timeoutMs) {
    // The result is 0 on a timeout and also after a failed bind, because Fail sets settled_
    // without storing a port.
    if (!settled_.Wait(timeoutMs)) return 0;
    return boundPort_.load();
}

void CConnectionUDP::Fail(const std::string& text) {
    SetLastError(text);
    // Cleared before the message goes out, so the parent sees the receiver as stopped. Setting
    // settled_ spares a waiter the rest of its timeout.
    receiving_ = false;
    settled_.Set();
    PostToParent(kReceiveEnded, reinterpret_cast<plat::msg::WParam>(this), 0);
}

void CConnectionUDP::Receive() {
    uint32_t bindAddress = plat::net::kAnyAddress;
    // No datagram has arrived yet, so address_ still holds the address to bind; an empty one binds
    // to any address.
    const std::string address = GetIP();
    if (!address.empty() && !plat::net::ParseIPv4(address, &bindAddress)) {
        return Fail(plat::Format("CConnectionUDP::Receive() Failed to BIND to port %d", receiverPort_.load()));
    }
    // The option has to be set before the bind to have an effect on it.
    if (!socket_.SetIntOption(SOL_SOCKET, SO_REUSEADDR, 1)) {
        return Fail(plat::Format("setsockopt() error %i", plat::net::LastError()));
    }
    if (!socket_.Bind({bindAddress, static_cast<uint16_t>(receiverPort_.load())})) {
        return Fail(plat::Format("CConnectionUDP::Receive() Failed to BIND to port %d", receiverPort_.load()));
    }
    plat::net::Endpoint local;
    // Asked from the socket because StartReceiver may be given port 0, in which case the system
    // picks the number.
    if (socket_.LocalEndpoint(&local)) boundPort_ = local.port;
    settled_.Set();

    std::vector<char> buffer(kReceiveBuffer);
    while (receiving_.load()) {
        plat::net::Endpoint from;
        const ssize_t n = socket_.RecvFrom(buffer.data(), buffer.size(), &from);
        if (n < 0) {
            const int code = plat::net::LastError();
            if (plat::net::IsTransientDatagramError(code)) continue;
            return Fail(code == plat::net::kConnectionAborted ? "CConnectionUDP::Receive() Connection Aborted"
                                                              : "CConnectionUDP::Receive() Error Receiving on TCP Socket");
        }
        if (checkSenders_ &&
            std::find(allowedSenders_.begin(), allowedSenders_.end(), from.address) == allowedSenders_.end()) {
            continue;  // not a peer of ours: dropped unread
        }
        {
            // Stored before the header is examined, so GetIP also names the sender of a datagram
            // that is discarded below. Senders off the allow-list never get this far.
            plat::MutexLock lock(stateLock_);
            address_ = plat::net::FormatIPv4(from.address);
        }
        if (n == 0) continue;  // an empty datagram holds no packet
        const std::string datagram(buffer.data(), static_cast<size_t>(n));
        const size_t end = datagram.find(CNetworkPacket::DefaultTerminator());
        if (end == std::string::npos) continue;
        // With the terminator at offset 30 and 3 bytes long, headerLength is 33: ParseHeader gets
        // 32 bytes and the payload starts at offset 33.
        const size_t headerLength = end + CNetworkPacket::DefaultTerminator().size();
        auto packet = std::make_unique<CNetworkPacket>();
        std::string error;
        // Without its last byte, so the terminator stays in the header text.
        if (!packet->ParseHeader(datagram.substr(0, headerLength - 1), CNetworkPacket::DefaultTerminator(), false,
                                 &error)) {
            // Only this datagram is lost; the next one starts with a header of its own, so
            // receiving can go on.
            SetLastError("CConnectionUDP::Receive() datagram discarded: " + error);
            continue;
        }
        // Replaces what was parsed with the full header, including the byte held back above.
        packet->headerText = datagram.substr(0, headerLength);
        packet->payload.assign(datagram.begin() + static_cast<std::ptrdiff_t>(headerLength), datagram.end());
        // The bytes present decide: if the header announces 500 and 480 follow, the length becomes
        // 480.
        packet->payloadLength = static_cast<int>(packet->payload.size());
        PushPacket(packet.release());
        PostToParent(kPacketQueued, reinterpret_cast<plat::msg::WParam>(this), 0);
    }
}

long CConnectionUDP::SendTo(const std::string& address, int port, const std::string& extra, int number,
                            const char* payload, int length) {
    CNetworkPacket packet(CNetworkPacket::DefaultTerminator(), extra, number, length, payload);
    uint32_t target = 0;
    // Each failure leaves a text, posts kSendFailed and returns -1, in that order, so the parent
    // can read the reason when the message arrives.
    auto fail = [&](const std::string& text) {
        SetLastError(text);
        PostToParent(kSendFailed, reinterpret_cast<plat::msg::WParam>(this), 0);
        return -1L;
    };
    // The range is checked before the cast to 16 bits, which would turn 65536 into port 0.
    if (!plat::net::ParseIPv4(address, &target) || port < 0 || port > 65535) {
        return fail("CConnectionUDP::SendTo() Bad address or port");
    }
    // completeLength includes the header, so the largest payload is smaller than kMaxDatagram.
    if (packet.completeLength > kMaxDatagram) {
        return fail(plat::Format("CConnectionUDP::SendTo() Packet of %d bytes does not fit in one datagram",
                                 packet.completeLength));
    }
    const ssize_t n = socket_.SendTo(packet.GetCompletePacket(), static_cast<size_t>(packet.completeLength),
                                     {target, static_cast<uint16_t>(port)});
    if (n < 0) {
        return fail(plat::Format("CConnectionUDP::SendTo() Error Sending on TCP Socket. errorcode=%d",
                                 plat::net::LastError()));
    }
    if (n != packet.completeLength) return fail("CConnectionUDP::SendTo() Error Sending on TCP Socket. sent = 0");
    PostToParent(kPacketSent, reinterpret_cast<plat::msg::WParam>(this), 0);
    return static_cast<long>(n);
}

void CConnectionUDP::PushPacket(CNetworkPacket* packet) { packets_.Push(packet); }
CNetworkPacket* CConnectionUDP::PopPacket(bool remove) { return packets_.Pop(remove); }
int CConnectionUDP::GetPacketCount() { return packets_.Count(); }
void CConnectionUDP::RemoveAllPackets() { packets_.Clear(); }

void CConnectionUDP::PostToParent(uint32_t message, plat::msg::WParam wParam, plat::msg::LParam lParam) {
    if (closing_.load() || parent_ == plat::msg::kNoTarget) return;
    plat::msg::PostMessage(parent_, message, wParam, lParam);
}

void CConnectionUDP::CloseConnection() {
    // Set before the wake, so that a receive failure caused by closing posts nothing to the
    // parent.
    closing_ = true;
    receiving_ = false;
    socket_.Wake();
    if (receiveThread_.Joinable() && receiveThread_.Id() != plat::CurrentThreadId()) receiveThread_.Join();
    socket_.Close();
    // Emptied after the join, so the receive thread cannot push another packet behind it.
    RemoveAllPackets();
}
