/*
 * Runs one TCP connection. AttachSocket takes the socket and starts a thread that loops on
 * ReceiveOne; the code that ends the loop decides whether the owner gets the closed or the error
 * message. A derived ReceiveOne reads a unit with ReceiveUnitStart and then ReceiveExactly, which
 * share one deadline. Sends hold sendLock_, while waking goes through wakeable_ without it, so a
 * blocked sender cannot hold up an ending.
 */
#include "recorder/network/tcpConnection.h"

#include <chrono>
#include <thread>

#include "platform/fmt/c_format.h"
#include "platform/net/address.h"

namespace {
std::atomic<uint64_t> gNextConnectionId{1};
constexpr int kMaxSendCalls = 100;
constexpr int kMaxSendFailures = 11;
}  // namespace

tcpConnection::tcpConnection(plat::msg::TargetId owner, uint32_t dataMessage, uint32_t errorMessage,
                             uint32_t closedMessage)
    : owner_(owner),
      dataMessage_(dataMessage),
      errorMessage_(errorMessage),
      closedMessage_(closedMessage),
      id_(gNextConnectionId.fetch_add(1)) {}

tcpConnection::~tcpConnection() { Close(); }

bool tcpConnection::AttachSocket(std::unique_ptr<plat::net::Socket> socket) {
    // The exchange comes last, so a null or closed socket does not use up the single attach. A
    // second good socket is refused and destroyed with the parameter.
    if (!socket || !socket->IsOpen() || attached_.exchange(true)) return false;
    {
        plat::MutexLock lock(sendLock_);
        socket_ = std::move(socket);
        // Closing never lingers (the system's default): unsent data is
        // dropped when the connection is closed.
        socket_->SetSendTimeout(sendTimeoutMs_);
        if (socket_->PeerEndpoint(&peer_)) peerText_ = plat::net::FormatIPv4(peer_.address);
        wakeable_.store(socket_.get());
    }
    receiveThread_.Start("tcpConnection", [this] { Receive(); });
    return false;
}

void tcpConnection::Receive() {
    {
        plat::MutexLock lock(stateLock_);
        receiving_ = true;
    }
    int result = 0;
    while ((result = ReceiveOne()) == 0) {
    }
    {
        // Cleared before the end message is posted, so an owner handling that message already sees
        // IsReceiving answer false.
        plat::MutexLock lock(stateLock_);
        receiving_ = false;
    }
    // Sends fail from now on; the descriptor itself is closed by Close, after
    // this thread is joined, so its number is never reused under a sender.
    socket_->Wake();
    PostToOwner(result == kShutdownCode ? closedMessage_ : errorMessage_, id_, 0);
}

// -1 differs from kShutdownCode, so a connection that does not override this ends at once with the
// error message.
int tcpConnection::ReceiveOne() { return -1; }

namespace {
int64_t SteadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

int tcpConnection::ReceiveUnitStart(void* buffer, int length, int* got) {
    *got = 0;
    // Drops the previous unit's deadline, so the wait between units is measured by the idle limit
    // alone.
    unitDeadlineNs_ = 0;
    socket_->SetReceiveTimeout(idleTimeoutMs_);
    const ssize_t n = socket_->Recv(buffer, static_cast<size_t>(length));
    if (n <= 0) {
        if (n < 0 && plat::net::LastError() == plat::net::kTimedOut) {
            plat::MutexLock lock(reasonLock_);
            timeoutReason_ = plat::Format("idle for %d ms", idleTimeoutMs_);
        }
        return kShutdownCode;
    }
    // The limit runs from the first bytes, not from the start of the wait. Widening before
    // multiplying matters: from 2148 ms on, the nanoseconds no longer fit in 32 bits.
    if (unitTimeoutMs_ >= 0) unitDeadlineNs_ = SteadyNowNs() + static_cast<int64_t>(unitTimeoutMs_) * 1000000;
    *got = static_cast<int>(n);
    return 0;
}

int tcpConnection::ReceiveExactly(void* buffer, int length) {
    auto* p = static_cast<uint8_t*>(buffer);
    int done = 0;
    while (done < length) {
        int waitMs = plat::kInfinite;
        if (unitDeadlineNs_ > 0) {
            const int64_t left = unitDeadlineNs_ - SteadyNowNs();
            // Measured anew on each pass, so a peer that trickles bytes cannot stretch the limit.
            // Rounding up keeps a small remainder from counting as expired: 1 ns left waits 1 ms,
            // and 1,000,001 ns waits 2 ms.
            waitMs = left > 0 ? static_cast<int>((left + 999999) / 1000000) : 0;
        }
        socket_->SetReceiveTimeout(waitMs);
        const ssize_t n = waitMs == 0 ? -1 : socket_->Recv(p + done, static_cast<size_t>(length - done));
        if (n <= 0) {
            if (waitMs == 0 || (n < 0 && plat::net::LastError() == plat::net::kTimedOut)) {
                plat::MutexLock lock(reasonLock_);
                timeoutReason_ = plat::Format("%d of %d bytes came within %d ms", done, length, unitTimeoutMs_);
            }
            return kShutdownCode;
        }
        done += static_cast<int>(n);
    }
    return 0;
}

void tcpConnection::SetReceiveLimits(int idleMs, int unitMs) {
    idleTimeoutMs_ = idleMs;
    unitTimeoutMs_ = unitMs;
}

std::string tcpConnection::GetTimeoutReason() const {
    plat::MutexLock lock(reasonLock_);
    return timeoutReason_;
}

void tcpConnection::EndConnection() {
    if (plat::net::Socket* s = wakeable_.load()) s->Wake();
}

int tcpConnection::SendAll(plat::net::Socket* socket, const char* data, int length, int* lastError,
                           int* callCount) {
    int sent = 0;
    int failures = 0;
    int calls = 0;
    // Partial sends count as calls too, so a socket that takes only a few bytes at a time stops
    // after 100 calls with the rest unsent.
    while (sent < length && calls < kMaxSendCalls) {
        ++calls;
        const ssize_t n = socket->Send(data + sent, static_cast<size_t>(length - sent));
        if (n > 0) {
            sent += static_cast<int>(n);
            continue;
        }
        const int error = n < 0 ? plat::net::LastError() : 0;
        if (n < 0 && lastError != nullptr) *lastError = error;
        // Waiting for room already happened inside the send; a timeout or a
        // woken socket will not get better by trying again.
        if (error == plat::net::kTimedOut || error == plat::net::kShutdown) break;
        // Failures add up over the whole buffer and are not reset by a success; the twelfth one
        // ends the loop.
        if (++failures > kMaxSendFailures) break;
    }
    if (callCount != nullptr) *callCount = calls;
    return sent;
}

int tcpConnection::SendBuffer(const char* data, int length) {
    plat::MutexLock lock(sendLock_);
    if (!socket_ || length < 0) return 0;
    int lastError = 0;
    int calls = 0;
    const int sent = SendAll(socket_.get(), data, length, &lastError, &calls);
    // The wake also stops the receive loop, so the owner hears of the broken send through the
    // usual end message.
    if (sent < length) socket_->Wake();
    return sent;
}

bool tcpConnection::Close() {
    EndConnection();
    if (receiveThread_.Joinable()) {
        // A thread cannot join itself. The socket stays open here, and a later Close from another
        // thread finishes the work.
        if (receiveThread_.Id() == plat::CurrentThreadId()) return false;
        receiveThread_.Join();
    }
    // A sender may still hold this lock; the wake above cuts short its wait for room.
    plat::MutexLock lock(sendLock_);
    if (socket_) socket_->Close();
    return true;
}

bool tcpConnection::IsReceiving() {
    plat::MutexLock lock(stateLock_);
    return receiving_;
}

std::string tcpConnection::GetPeerAddress() const { return peerText_; }

void tcpConnection::PostToOwner(uint32_t message, plat::msg::WParam wParam, plat::msg::LParam lParam) {
    plat::msg::PostMessage(owner_, message, wParam, lParam);
}

void tcpConnection::SetSendTimeout(int timeoutMs) {
    plat::MutexLock lock(sendLock_);
    sendTimeoutMs_ = timeoutMs;
    // Before a socket is attached the value is only stored, and AttachSocket applies it.
    if (socket_) socket_->SetSendTimeout(timeoutMs);
}
