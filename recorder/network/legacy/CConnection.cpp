/*
 * Runs one TCP connection: a receive thread cuts the incoming byte stream into packets, while Send
 * writes whole packets from the caller's thread. Receive calls ReceivePacket, which takes bytes
 * from pending_ and lets ReadMore refill it from the socket; a finished packet goes to a
 * registered callback or into the queue. stateLock_ guards the terminator and the last error, and
 * sendLock_ keeps packets from mixing on the wire. CloseConnection wakes the thread and joins it,
 * unless it is the caller, before closing the socket.
 */
#include "recorder/network/legacy/CConnection.h"

#include "platform/fmt/c_format.h"

namespace {
constexpr size_t kReadChunk = 16384;
}

CConnection::CConnection(plat::msg::TargetId parent, std::unique_ptr<plat::net::Socket> socket, const char* address,
                         int port, int negotiatedPort, unsigned long userData,
                         std::shared_ptr<plat::Event> startGate)
    : parent_(parent),
      socket_(std::move(socket)),
      address_(address != nullptr ? std::string(address).substr(0, 15) : std::string()),
      port_(port),
      negotiatedPort_(negotiatedPort),
      userData_(userData),
      startGate_(std::move(startGate)) {
    if (!socket_) socket_ = std::make_unique<plat::net::Socket>();
    socket_->SetSendTimeout(5000);
    // Set before the thread starts, because the loop in Receive ends as soon as it reads false. A
    // failed start takes it back, and Send then refuses with -1.
    receiving_ = true;
    if (!receiveThread_.Start("CConnection", [this] { Receive(); })) receiving_ = false;
}

CConnection::~CConnection() {
    CloseConnection();
    RemoveAllPackets();
}

void CConnection::SetLastError(const std::string& text) {
    plat::MutexLock lock(stateLock_);
    // After CloseConnection the reason stays the close: the failures the
    // closing causes are not news.
    if (!closing_.load()) lastError_ = text;
}

std::string CConnection::GetLastError() {
    plat::MutexLock lock(stateLock_);
    return lastError_;
}

void CConnection::SetTerminator(const std::string& terminator) {
    plat::MutexLock lock(stateLock_);
    terminator_ = terminator;
}

void CConnection::SetCallback(ConnectionCallback callback, int number, unsigned long user) {
    const int n = callbackCount_.load();
    if (n >= kMaxCallbacks) return;
    // The entry is written before the count grows, and Receive reads the count first, so it sees
    // complete entries. Register from one thread at a time, as the slot is chosen without a lock.
    callbacks_[n] = Callback{callback, number, user};
    callbackCount_ = n + 1;
}

long CConnection::Send(const std::string& extra, int number, const char* payload, int length) {
    std::string terminator;
    {
        plat::MutexLock lock(stateLock_);
        terminator = terminator_;
    }
    CNetworkPacket packet(terminator, extra, number, length, payload);
    if (!receiving_.load()) return -1;
    // Held for the whole loop, so that two senders cannot interleave their pieces and
    // CloseConnection cannot close the socket in mid-packet.
    plat::MutexLock lock(sendLock_);
    const char* data = packet.GetCompletePacket();
    const long total = packet.completeLength;
    long sent = 0;
    // A stream socket may take only a part: if 600 of 1000 bytes go out, the next round starts at
    // offset 600 with 400 left.
    while (sent < total) {
        const ssize_t n = socket_->Send(data + sent, static_cast<size_t>(total - sent));
        if (n < 0) {
            SetLastError(plat::Format("CConnection::Send() Error Sending on TCP Socket. errorcode=%d",
                                      plat::net::LastError()));
            return -1;
        }
        if (n == 0) {
            SetLastError("CConnection::Send() Error Sending on TCP Socket. sent = 0");
            return -1;
        }
        sent += static_cast<long>(n);
    }
    return sent;
}

// A negative remaining means a header is being read, otherwise it is the number of payload bytes
// still missing. It only selects the error text; the read may bring in more bytes than this packet
// needs.
bool CConnection::ReadMore(const char* during, int remaining) {
    char buffer[kReadChunk];
    const ssize_t n = socket_->Recv(buffer, sizeof buffer);
    if (n > 0) {
        pending_.append(buffer, static_cast<size_t>(n));
        return true;
    }
    const int code = plat::net::LastError();
    if (remaining < 0) {  // reading a header
        if (n == 0) {
            SetLastError("CConnection::Receive() Error Receiving on TCP Socket, No end of header found!");
        } else if (code == plat::net::kConnectionAborted) {
            SetLastError("CConnection::Receive() Connection Aborted");
        } else {
            SetLastError(plat::Format("CConnection::Receive() Error Receiving on TCP Socket, Error Code = %d", code));
        }
    } else if (n == 0) {
        SetLastError(plat::Format("CConnection::Receive() Socket connection failed during payload receive. "
                                  "Receive = 0. Remaining length:%d",
                                  remaining));
    } else if (code == plat::net::kConnectionAborted) {
        SetLastError(plat::Format("CConnection::Receive() Connection aborted during payload receive. "
                                  "Remaining Length:%d",
                                  remaining));
    } else {
        SetLastError(plat::Format("CConnection::Receive() Socket connection failed during payload receive. "
                                  "Remaining length:%d",
                                  remaining));
    }
    (void)during;
    return false;
}

std::unique_ptr<CNetworkPacket> CConnection::ReceivePacket() {
    std::string terminator;
    {
        plat::MutexLock lock(stateLock_);
        terminator = terminator_;
    }
    // The header: until the terminator (or the commander's ending) is in.
    size_t end = std::string::npos;
    size_t endLength = terminator.size();
    for (;;) {
        // The connection's own terminator has precedence; the commander's ending is looked for
        // only when the first is not in the bytes received so far.
        end = terminator.empty() ? std::string::npos : pending_.find(terminator);
        if (end == std::string::npos) {
            end = pending_.find(CNetworkPacket::CommanderTerminator());
            endLength = CNetworkPacket::CommanderTerminator().size();
        } else {
            endLength = terminator.size();
        }
        if (end != std::string::npos) break;
        // Tested after the search, so a header whose ending came with the last read is accepted
        // even if pending_ has grown past the limit.
        if (pending_.size() >= static_cast<size_t>(CNetworkPacket::kMaxHeaderLength)) {
            SetLastError("CConnection::Receive() Error Receiving on TCP Socket, No end of header found!");
            return nullptr;
        }
        if (!ReadMore("header", -1)) return nullptr;
    }
    // With the terminator found at offset 40 and 3 bytes long, the header is the first 43 bytes
    // and pending_ then begins with the payload.
    const std::string header = pending_.substr(0, end + endLength);
    pending_.erase(0, end + endLength);
    auto packet = std::make_unique<CNetworkPacket>();
    std::string error;
    if (!packet->ParseHeader(header, terminator, true, &error)) {
        SetLastError("CConnection::Receive() Bad header: " + error);
        return nullptr;
    }
    // The payload: exactly the announced bytes.
    const size_t want = static_cast<size_t>(packet->payloadLength);
    // Payload bytes that came along with the header count already: with 20000 wanted and 5000
    // pending, 15000 are still missing. A length of 0 skips the loop.
    while (pending_.size() < want) {
        if (!ReadMore("payload", static_cast<int>(want - pending_.size()))) return nullptr;
    }
    packet->payload.assign(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(want));
    pending_.erase(0, want);
    return packet;
}

void CConnection::Receive() {
    if (startGate_) startGate_->Wait();
    while (receiving_.load()) {
        std::unique_ptr<CNetworkPacket> packet = ReceivePacket();
        if (!packet) break;
        bool delivered = false;
        const int count = callbackCount_.load();
        // Number 0 never reaches a callback, and the first matching entry wins, so a second
        // registration for the same number has no effect.
        for (int i = 0; i < count && packet->number != 0; ++i) {
            if (callbacks_[i].number == packet->number) {
                callbacks_[i].callback(packet.get(), callbacks_[i].user, this);
                delivered = true;
                break;
            }
        }
        if (!delivered) {
            // Ownership passes to the queue, and the push comes before the message so that the
            // parent finds the packet when it reacts.
            PushPacket(packet.release());
            PostToParent(kPacketQueued, reinterpret_cast<plat::msg::WParam>(this),
                         static_cast<plat::msg::LParam>(userData_.load()));
        }
    }
    // Cleared before the last message, so a parent handling it already sees the receive thread as
    // not running.
    receiving_ = false;
    PostToParent(kConnectionEnded, reinterpret_cast<plat::msg::WParam>(this),
                 static_cast<plat::msg::LParam>(userData_.load()));
}

void CConnection::PushPacket(CNetworkPacket* packet) { packets_.Push(packet); }
CNetworkPacket* CConnection::PopPacket(bool remove) { return packets_.Pop(remove); }
int CConnection::GetPacketCount() { return packets_.Count(); }
void CConnection::RemoveAllPackets() { packets_.Clear(); }

void CConnection::PostToParent(uint32_t message, plat::msg::WParam wParam, plat::msg::LParam lParam) {
    if (closing_.load() || parent_ == plat::msg::kNoTarget) return;
    plat::msg::PostMessage(parent_, message, wParam, lParam);
}

void CConnection::CloseConnection() {
    {
        // The flag and the text change under the lock that SetLastError also takes, so no later
        // failure can replace the close reason. The exchange lets only the first call write it.
        plat::MutexLock lock(stateLock_);
        if (!closing_.exchange(true)) lastError_ = "Connection Closed by Parent Application.";
    }
    receiving_ = false;
    socket_->Wake();
    // A thread still waiting at the gate would never leave Receive, and the join below would hang.
    if (startGate_) startGate_->Set();
    // A callback runs on the receive thread and may close the connection; a thread cannot join
    // itself, so the join is skipped then.
    if (receiveThread_.Joinable() && receiveThread_.Id() != plat::CurrentThreadId()) receiveThread_.Join();
    plat::MutexLock lock(sendLock_);
    socket_->Close();
}
