/*
 * Sends and receives packages over a CAsyncSocket, stream or datagram, and tells an owner about
 * them by posted messages. OnReceive moves stream bytes through the PackageReader, or datagrams
 * through one buffer, into a queue guarded by queueLock_; a posted kPackageReceived tells the
 * owner to fetch with GetNextPackage. Both send calls end in SendBytes, which retries or gives up
 * and posts an error. A failed send or a refused package closes a stream, since its later bytes
 * could no longer be told apart.
 */
#include "common/ClientSocket.h"

#include <cstring>
#include <vector>

#include "platform/fmt/c_format.h"
#include "platform/messages/message_target.h"
#include "platform/messages/payload.h"
#include "platform/net/address.h"
#include "platform/net/socket_errors.h"
#include "recorder/network/legacy/PeerPolicy.h"

namespace {
// At most this much is read per notice, so one busy peer cannot hold the
// owner's thread; the next notice comes at once while more is waiting.
constexpr int kReadPerNotice = 1 << 20;

// The order is the numbering: entry 0 is code 10035 and the last, entry 36, is 10071. Code 10054
// is entry 19, WSAECONNRESET. Leaving a name out would shift all that follow.
const char* const kErrorNames[] = {
    "WSAEWOULDBLOCK",  "WSAEINPROGRESS",   "WSAEALREADY",        "WSAENOTSOCK",        "WSAEDESTADDRREQ",
    "WSAEMSGSIZE",     "WSAEPROTOTYPE",    "WSAENOPROTOOPT",     "WSAEPROTONOSUPPORT", "WSAESOCKTNOSUPPORT",
    "WSAEOPNOTSUPP",   "WSAEPFNOSUPPORT",  "WSAEAFNOSUPPORT",    "WSAEADDRINUSE",      "WSAEADDRNOTAVAIL",
    "WSAENETDOWN",     "WSAENETUNREACH",   "WSAENETRESET",       "WSAECONNABORTED",    "WSAECONNRESET",
    "WSAENOBUFS",      "WSAEISCONN",       "WSAENOTCONN",        "WSAESHUTDOWN",       "WSAETOOMANYREFS",
    "WSAETIMEDOUT",    "WSAECONNREFUSED",  "WSAELOOP",           "WSAENAMETOOLONG",    "WSAEHOSTDOWN",
    "WSAEHOSTUNREACH", "WSAENOTEMPTY",     "WSAEPROCLIM",        "WSAEUSERS",          "WSAEDQUOT",
    "WSAESTALE",       "WSAEREMOTE"};
constexpr int kFirstNamedError = 10035;
}  // namespace

// connected_ starts true because a datagram sender has no connect step, and SendBytes refuses
// while the flag is false.
CtqClientSocket::CtqClientSocket(plat::msg::TargetId owner, const std::string& peerAddress, unsigned peerPort)
    : owner_(owner), udp_(true), connected_(true), peerAddress_(peerAddress), peerPort_(peerPort) {
    SetNoticeTarget(owner);
    SetPeerPolicy(PeerPolicy::Load(nullptr));
    reader_.reset();  // a sender gets its receive buffer when it first receives
}

// An accepted socket gets no connect notice, so its creator has to say here that it is connected.
CtqClientSocket::CtqClientSocket(plat::msg::TargetId owner, bool connected, bool udp)
    : owner_(owner), udp_(udp), connected_(connected) {
    SetNoticeTarget(owner);
    SetPeerPolicy(PeerPolicy::Load(nullptr));
}

CtqClientSocket::~CtqClientSocket() {
    Close();  // the watcher is joined before the buffers go
    RemoveAllPackages();
}

void CtqClientSocket::SetPeerPolicy(const PeerPolicy& policy) {
    // An empty list would let the base class take any peer, so an empty policy is turned into
    // loopback alone.
    SetAllowedPeers(policy.allowList.empty() ? std::vector<uint32_t>{plat::net::kLoopbackAddress}
                                             : policy.allowList);
    maxPayload_ = policy.maxPayloadBytes;
    // A datagram sender made for one peer gets no reader. For the others a new one replaces the
    // old, and a package read in part goes with it, so set the policy before data flows.
    if (!(udp_ && !peerAddress_.empty())) {
        reader_ = std::make_unique<PackageReader>(kReceiveCapacity, maxPayload_);
    }
}

// Error messages carry the kind in wParam and the socket in lParam; the other messages carry the
// socket in wParam. The pointer is bare and Close does not recall a posted message, so the owner
// must not follow it once the socket is deleted.
void CtqClientSocket::PostToOwner(uint32_t message, plat::msg::WParam wParam, plat::msg::LParam lParam) {
    if (owner_ != plat::msg::kNoTarget) plat::msg::PostMessage(owner_, message, wParam, lParam);
}

std::string CtqClientSocket::GetErrorText(int code) {
    const int count = static_cast<int>(sizeof kErrorNames / sizeof kErrorNames[0]);
    if (code >= kFirstNamedError && code < kFirstNamedError + count) return kErrorNames[code - kFirstNamedError];
    switch (code) {
        case 10091: return "WSASYSNOTREADY";
        case 10092: return "WSAVERNOTSUPPORTED";
        case 10093: return "WSANOTINITIALISED";
        case 10101: return "WSAEDISCON";
        default: return plat::Format("UNKNOWN : %d", code);
    }
}

// Takes ownership of the package. It is queued before the message is posted, so the owner finds it
// when the message arrives.
void CtqClientSocket::AddToReceivedQueue(CSocketPackage* package) {
    plat::MutexLock lock(queueLock_);
    queue_.emplace_back(package);
    PostToOwner(kPackageReceived, reinterpret_cast<plat::msg::WParam>(this), 0);
}

void CtqClientSocket::AddToReceivedQueue(CSocketPackage* package, const std::string& sender) {
    plat::MutexLock lock(queueLock_);
    queue_.emplace_back(package);
    if (owner_ == plat::msg::kNoTarget) return;
    // The text must outlive this call, so the message gets its own copy, terminator included, and
    // the Payload carries the function that frees it.
    auto* copy = new char[sender.size() + 1];
    std::memcpy(copy, sender.c_str(), sender.size() + 1);
    plat::msg::PostMessage(owner_, kPackageReceived, reinterpret_cast<plat::msg::WParam>(this),
                           reinterpret_cast<plat::msg::LParam>(copy),
                           plat::msg::Payload(copy, [](void* p) { delete[] static_cast<char*>(p); }));
}

// Ownership passes to the caller, who deletes the package. Null means the queue is empty.
CSocketPackage* CtqClientSocket::GetNextPackage() {
    plat::MutexLock lock(queueLock_);
    if (queue_.empty()) return nullptr;
    CSocketPackage* out = queue_.front().release();
    queue_.pop_front();
    return out;
}

int CtqClientSocket::GetQueuedCount() {
    plat::MutexLock lock(queueLock_);
    return static_cast<int>(queue_.size());
}

void CtqClientSocket::RemoveAllPackages() {
    plat::MutexLock lock(queueLock_);
    queue_.clear();
}

// The connection stays open. Messages posted for the removed packages may still arrive, so the
// owner must expect null from GetNextPackage.
void CtqClientSocket::Reset() {
    canSend_ = true;
    if (reader_) reader_->Reset();
    RemoveAllPackages();
}

void CtqClientSocket::OnReceive(int error) {
    if (udp_) {
        ReceiveDatagram();
    } else {
        ReceiveStream();
    }
    CAsyncSocket::OnReceive(error);
}

void CtqClientSocket::ReceiveStream() {
    if (!reader_) return;
    int budget = kReadPerNotice;
    while (budget > 0 && IsOpen()) {
        // The reader says how many bytes it wants next and where they go; the budget of 1048576
        // bytes caps the last read of a notice.
        const size_t wanted = std::min(reader_->Wanted(), static_cast<size_t>(budget));
        const int n = Receive(reader_->Space(), static_cast<int>(wanted));
        if (n < 0 && GetLastError() == plat::net::kWouldBlock) return;  // all read for now
        if (n <= 0) {
            // The end of the stream comes as a close notice; anything else
            // is a failed receive.
            if (n < 0) PostToOwner(kError, kReceiveFailed, reinterpret_cast<plat::msg::LParam>(this));
            return;
        }
        budget -= n;
        switch (reader_->Commit(static_cast<size_t>(n))) {
            case PackageReader::Step::More:
                break;
            case PackageReader::Step::Package:
                AddToReceivedQueue(new CSocketPackage(reader_->Type(), reader_->Length(),
                                                      reinterpret_cast<const char*>(reader_->Payload())));
                break;
            case PackageReader::Step::Refused:
                // The error is posted before the drop. Close removes the socket from the registry,
                // so DispatchNotice does not re-arm reading afterwards.
                PostToOwner(kError, kReceiveFailed, reinterpret_cast<plat::msg::LParam>(this));
                DropConnection();
                return;
        }
    }
}

void CtqClientSocket::ReceiveDatagram() {
    // Made when first asked to receive (a sender made for one peer has no
    // buffer before); the largest datagram fits.
    if (datagram_.empty()) datagram_.resize(kMaxDatagram);
    for (;;) {
        std::string sender;
        unsigned port = 0;
        const int n = ReceiveFrom(datagram_.data(), static_cast<int>(datagram_.size()), &sender, &port);
        if (n < 0) {
            const int code = GetLastError();
            // A transient error is not reported; it just ends this round, and the re-armed notice
            // starts the next.
            if (code != plat::net::kWouldBlock && !plat::net::IsTransientDatagramError(code)) {
                PostToOwner(kError, kReceiveFailed, reinterpret_cast<plat::msg::LParam>(this));
            }
            return;  // a failed read makes no package
        }
        uint32_t address = 0;
        // Accept checks the peers of streams; datagrams have no accept, so each sender is checked
        // here. A refused datagram is skipped and the loop goes on to the next.
        if (!plat::net::ParseIPv4(sender, &address) || !IsPeerAllowed(address)) continue;
        AddToReceivedQueue(new CSocketPackage(n, datagram_.data()), sender);
    }
}

// Posts no kConnectionClosed, because Close on this side brings no close notice; the owner learns
// of it from the error message its callers post.
void CtqClientSocket::DropConnection() {
    connected_ = false;
    Close();
}

// Sends until all bytes are out. Progress refills the retry count; with wait set, kSendRetries
// waits in a row are allowed and the next failure ends the send. Without wait the first failure
// does. A length of 0 succeeds with nothing sent.
bool CtqClientSocket::SendBytes(const char* data, int length, bool wait) {
    if (!connected_ || !IsOpen()) return false;
    canSend_ = true;  // a send is always tried
    int sent = 0;
    int retries = kSendRetries;
    while (sent < length) {
        const int n = udp_ ? SendTo(data + sent, length - sent, peerPort_, peerAddress_)
                           : Send(data + sent, length - sent);
        if (n > 0) {
            sent += n;
            retries = kSendRetries;
            continue;
        }
        canSend_ = false;
        // With retries at 0 the decrement on the next line gives -1 and leaves the loop without
        // waiting.
        if (n < 0 && GetLastError() != plat::net::kWouldBlock) retries = 0;  // not a full buffer: no hope
        if (--retries < 0 || !wait) break;
        // The write notice cannot run while this handler holds the owner's
        // thread; waiting for room is what it would have said.
        if (WaitForRoom(kSendRetryWaitMs)) canSend_ = true;
    }
    if (sent == length) return true;
    PostToOwner(kError, kSendFailed, reinterpret_cast<plat::msg::LParam>(this));
    // Part of a package may already be out, and the peer would take the next one for its rest, so
    // the stream is closed. Datagrams stand alone and the socket stays usable.
    if (!udp_) DropConnection();
    return false;
}

bool CtqClientSocket::SendPackage(CSocketPackage* package, bool deleteAfter) {
    // Takes the package over when deleteAfter is set, so it is freed on every return, after a
    // failed send too. Otherwise it stays the caller's.
    std::unique_ptr<CSocketPackage> owned(deleteAfter ? package : nullptr);
    if (package == nullptr) return false;
    // A raw package has no header to send: its bytes go as they are.
    if (package->IsRaw()) return SendBytes(package->GetRawBuffer(), package->GetRawSize(), true);
    return SendBytes(package->GetCompletePacket(), package->GetCompletePacketSize(), true);
}

bool CtqClientSocket::SendPackageRaw(CSocketPackage* package, bool deleteAfter) {
    std::unique_ptr<CSocketPackage> owned(deleteAfter ? package : nullptr);
    if (package == nullptr) return false;
    // Does not wait for room: a full send buffer counts as a failed send and, on a stream, ends
    // the connection.
    return SendBytes(package->GetRawBuffer(), package->GetRawSize(), false);
}

void CtqClientSocket::OnSend(int error) {
    canSend_ = true;
    CAsyncSocket::OnSend(error);
}

void CtqClientSocket::OnAccept(int error) { CAsyncSocket::OnAccept(error); }

void CtqClientSocket::OnConnect(int error) {
    if (error == 0) {
        connected_ = true;
        // Takes the peer's address from the socket itself, replacing what was stored before.
        GetPeerName(&peerAddress_, &peerPort_);
        PostToOwner(kConnected, reinterpret_cast<plat::msg::WParam>(this), 0);
    } else {
        PostToOwner(kError, kConnectFailed, reinterpret_cast<plat::msg::LParam>(this));
    }
    CAsyncSocket::OnConnect(error);
}

// The peer has ended the stream. The descriptor stays open until Close or the destructor, but
// connected_ is now false, so SendBytes refuses.
void CtqClientSocket::OnClose(int error) {
    connected_ = false;
    PostToOwner(kConnectionClosed, reinterpret_cast<plat::msg::WParam>(this), error);
    CAsyncSocket::OnClose(error);
}
