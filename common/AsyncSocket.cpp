/*
 * Turns a socket into notices posted to its owner. Start enters the socket in the registry under a
 * new serial number and starts a watcher thread; Run polls for what the armed mask asks about,
 * disarms a notice and posts it, and DispatchNotice finds the socket by serial on the owner's
 * thread, runs the handler and re-arms read and accept. The two threads meet in Watch: an atomic
 * mask, two flags, the connect address and an eventfd that wakes the poll. Connect leaves the
 * blocking work to the watcher, while sends and receives run on the caller's thread with a zero
 * timeout. Close unregisters first, then stops and joins the watcher, then frees what it used.
 */
#include "common/AsyncSocket.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "platform/messages/message_target.h"
#include "platform/net/address.h"

namespace {

// The live sockets by serial number: a notice finds its socket here, so one
// that arrives after Close finds nothing.
std::mutex gRegistryLock;
// The map is allocated once and not freed, so a socket destroyed late in process exit can still
// unregister. Callers hold gRegistryLock.
std::unordered_map<uint64_t, CAsyncSocket*>& Registry() {
    static auto* map = new std::unordered_map<uint64_t, CAsyncSocket*>();
    return *map;
}
// Starts at 1 because a serial_ of 0 marks a socket that is not registered.
std::atomic<uint64_t> gNextSerial{1};

// A call that found nothing to do: the socket is non-blocking.
int WouldBlock() {
    plat::net::SetLastError(plat::net::kWouldBlock);
    return -1;
}

// Like WouldBlock it returns -1, so an int call can return it directly, and a bool call writes
// NotOpen() == 0, which is false.
int NotOpen() {
    plat::net::SetLastError(plat::net::kNotSocket);
    return -1;
}

}  // namespace

// What the watcher thread and the owner's thread share.
struct CAsyncSocket::Watch {
    // An eventfd; -1 until Start makes it, which the destructor checks.
    int wakeFd = -1;
    std::atomic<bool> stop{false};
    // Notices the watcher may give now (Notice bits).
    std::atomic<int> armed{0};
    // Set by Connect once connectTo is filled in and cleared by the watcher when the attempt is
    // over. Connect refuses while it is set, so connectTo does not change under the watcher.
    std::atomic<bool> connecting{false};
    plat::net::Endpoint connectTo;
    ~Watch() {
        if (wakeFd >= 0) ::close(wakeFd);
    }
    // Adding 1 to the eventfd makes it readable and ends the watcher's endless poll. The result
    // can be ignored: the write would block only with the counter at its limit, and then the
    // descriptor is readable anyway.
    void Signal() const {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof one);
    }
};

CAsyncSocket::CAsyncSocket() = default;

CAsyncSocket::~CAsyncSocket() { Close(); }

int CAsyncSocket::GetLastError() { return plat::net::LastError(); }

bool CAsyncSocket::IsPeerAllowed(uint32_t address) const {
    return allowedPeers_.empty() ||
           std::find(allowedPeers_.begin(), allowedPeers_.end(), address) != allowedPeers_.end();
}

// The new socket stays in a local pointer until Start takes it, so each early return frees it and
// leaves this object not open.
bool CAsyncSocket::Create(unsigned port, int type, const char* address) {
    if (IsOpen() || (type != kStream && type != kDatagram) || port > 65535) {
        plat::net::SetLastError(plat::net::kInvalidArgument);
        return false;
    }
    auto socket = std::make_unique<plat::net::Socket>();
    const auto kind = type == kStream ? plat::net::Socket::Kind::Stream : plat::net::Socket::Kind::Datagram;
    if (!socket->Open(kind)) return false;
    const std::string host = address != nullptr ? address : "";
    uint32_t bindAddress = type == kStream ? plat::net::kLoopbackAddress : plat::net::kAnyAddress;
    if (!host.empty() && !plat::net::ParseIPv4(host, &bindAddress)) {
        plat::net::SetLastError(plat::net::kInvalidArgument);
        return false;
    }
    // A stream socket with port 0 and no address stays unbound, and the system picks its local end
    // on connecting. A datagram socket is bound in any case; port 0 then gives it a free port.
    if (type == kDatagram || port != 0 || !host.empty()) {
        // Must come before Bind, which is where the option has its effect.
        socket->SetIntOption(SOL_SOCKET, SO_REUSEADDR, 1);
        if (!socket->Bind({bindAddress, static_cast<uint16_t>(port)})) return false;
    }
    return Start(std::move(socket), type, false);
}

// Everything the watcher uses is in place before the thread starts, because Run may poll and post
// at once.
bool CAsyncSocket::Start(std::unique_ptr<plat::net::Socket> socket, int type, bool connected) {
    auto watch = std::make_unique<Watch>();
    watch->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (watch->wakeFd < 0) {
        plat::net::SetLastError(plat::net::ErrorFromErrno(errno));
        return false;
    }
    // A datagram socket and an accepted connection say at once when they
    // can be read or written; a stream that is not connected yet waits for
    // Connect or Listen.
    watch->armed = type == kDatagram ? kRead : (connected ? kRead | kWrite : 0);
    socket_ = std::move(socket);
    // Sends and receives of the owner's thread never wait.
    socket_->SetSendTimeout(0);
    socket_->SetReceiveTimeout(0);
    type_ = type;
    listening_ = false;
    watch_ = std::move(watch);
    // A fresh serial for each opening, even of the same object. If it was 1 and is now 2, a queued
    // notice that carries 1 finds no entry.
    serial_ = gNextSerial.fetch_add(1);
    {
        std::lock_guard<std::mutex> lock(gRegistryLock);
        Registry()[serial_] = this;
    }
    Watch* w = watch_.get();
    // Copied by value so the thread does not read members the owner may change. A notice target
    // set after this point therefore does not reach the running watcher.
    const RunInfo info{noticeTarget_, serial_, socket_->Handle(), type == kStream};
    if (!watcher_.Start("asyncSocket", [this, w, info] { Run(w, info); })) {
        Close();
        // Set after Close, so that nothing Close does can replace the error.
        plat::net::SetLastError(plat::net::kNoBufferSpace);
        return false;
    }
    return true;
}

// Sets the bits before the signal: the watcher may be asleep in a poll made from the old mask and
// has to read the new one. Does nothing on a closed socket.
void CAsyncSocket::Arm(int notices) {
    if (!watch_) return;
    watch_->armed.fetch_or(notices);
    watch_->Signal();
}

bool CAsyncSocket::Listen(int backlog) {
    if (!IsOpen() || type_ != kStream) return NotOpen() == 0;
    if (!socket_->Listen(backlog)) return false;
    listening_ = true;
    watch_->armed = 0;
    // The signal inside Arm matters here: with an empty mask the watcher sleeps on the wake
    // descriptor alone.
    Arm(kAccept);
    return true;
}

bool CAsyncSocket::Accept(CAsyncSocket& connected, std::string* peerAddress, unsigned* peerPort) {
    if (!IsOpen() || !listening_ || connected.IsOpen()) {
        plat::net::SetLastError(plat::net::kInvalidArgument);
        return false;
    }
    // A poll with no timeout asks whether a connection is waiting, so the accept below is tried
    // only when there is something to take. A failed poll also answers would-block.
    pollfd p{socket_->Handle(), POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return WouldBlock() == 0;
    plat::net::Endpoint peer;
    const int fd = socket_->Accept(&peer);
    if (fd < 0) return false;
    auto socket = std::make_unique<plat::net::Socket>();
    // Until Adopt succeeds the descriptor belongs to this function, hence the explicit close;
    // afterwards the Socket owns it.
    if (!socket->Adopt(fd)) {
        ::close(fd);
        return false;
    }
    if (!IsPeerAllowed(peer.address)) {
        plat::net::SetLastError(plat::net::kAccessDenied);
        return false;  // the connection closes with the socket
    }
    if (peerAddress != nullptr) *peerAddress = plat::net::FormatIPv4(peer.address);
    if (peerPort != nullptr) *peerPort = peer.port;
    // Has to precede Start, which copies the target for the watcher. A target the caller has
    // already set is kept.
    if (connected.noticeTarget_ == plat::msg::kNoTarget) connected.noticeTarget_ = noticeTarget_;
    return connected.Start(std::move(socket), kStream, true);
}

bool CAsyncSocket::Connect(const std::string& host, unsigned port) {
    if (!IsOpen() || type_ != kStream || watch_->connecting.load()) {
        plat::net::SetLastError(plat::net::kInvalidArgument);
        return false;
    }
    uint32_t address = 0;
    if (!plat::net::ParseIPv4(host, &address) || port == 0 || port > 65535) {
        plat::net::SetLastError(plat::net::kAddressNotAvailable);
        return false;
    }
    // The address is written before the flag is set; the atomic store makes it visible to the
    // watcher that sees the flag.
    watch_->connectTo = {address, static_cast<uint16_t>(port)};
    watch_->armed = 0;
    watch_->connecting = true;
    watch_->Signal();
    // A started connect also returns false. The caller tells it from a refused call by the last
    // error, kWouldBlock against kInvalidArgument or kAddressNotAvailable.
    return WouldBlock() == 0;  // as a non-blocking connect answers
}

int CAsyncSocket::Receive(void* buffer, int length) {
    if (!IsOpen()) return NotOpen();
    if (length <= 0) return 0;
    const ssize_t n = socket_->Recv(buffer, static_cast<size_t>(length));
    // With the zero timeout set in Start, nothing to read shows up as a timeout; callers are
    // promised kWouldBlock instead.
    if (n < 0 && plat::net::LastError() == plat::net::kTimedOut) return WouldBlock();
    return static_cast<int>(n);
}

int CAsyncSocket::Send(const void* data, int length) {
    if (!IsOpen()) return NotOpen();
    if (length <= 0) return 0;
    const ssize_t n = socket_->Send(data, static_cast<size_t>(length));
    if (n < 0 && plat::net::LastError() == plat::net::kTimedOut) {
        // The write notice is armed when a send finds no room. A socket has room most of the time,
        // so leaving it armed would bring a stream of needless notices. A partial send returns its
        // count and arms nothing; the caller sends the rest.
        Arm(kWrite);
        return WouldBlock();
    }
    return static_cast<int>(n);
}

int CAsyncSocket::ReceiveFrom(void* buffer, int length, std::string* address, unsigned* port) {
    if (!IsOpen()) return NotOpen();
    plat::net::Endpoint from;
    // A negative length becomes 0 here, since the cast would turn it into a huge size. The address
    // and port outputs are written only after a successful read.
    const ssize_t n = socket_->RecvFrom(buffer, static_cast<size_t>(std::max(length, 0)), &from);
    if (n < 0) return plat::net::LastError() == plat::net::kTimedOut ? WouldBlock() : -1;
    if (address != nullptr) *address = plat::net::FormatIPv4(from.address);
    if (port != nullptr) *port = from.port;
    return static_cast<int>(n);
}

int CAsyncSocket::SendTo(const void* data, int length, unsigned port, const std::string& address) {
    if (!IsOpen()) return NotOpen();
    uint32_t to = 0;
    // The range check comes before the cast to 16 bits, which would turn port 65536 into 0.
    if (!plat::net::ParseIPv4(address, &to) || port > 65535 || length < 0) {
        plat::net::SetLastError(plat::net::kAddressNotAvailable);
        return -1;
    }
    const ssize_t n = socket_->SendTo(data, static_cast<size_t>(length), {to, static_cast<uint16_t>(port)});
    if (n < 0 && plat::net::LastError() == plat::net::kTimedOut) {
        Arm(kWrite);
        return WouldBlock();
    }
    return static_cast<int>(n);
}

bool CAsyncSocket::WaitForRoom(int timeoutMs) {
    if (!IsOpen()) return false;
    pollfd p{socket_->Handle(), POLLOUT, 0};
    // An error or hang-up alone also ends the poll, so POLLOUT is checked as well. An interrupted
    // wait answers false, and a negative timeout would wait without limit.
    return ::poll(&p, 1, timeoutMs) > 0 && (p.revents & POLLOUT) != 0;
}

// After a bind to port 0 this tells which port the system chose.
bool CAsyncSocket::GetSockName(std::string* address, unsigned* port) const {
    plat::net::Endpoint e;
    if (!IsOpen() || !socket_->LocalEndpoint(&e)) return false;
    if (address != nullptr) *address = plat::net::FormatIPv4(e.address);
    if (port != nullptr) *port = e.port;
    return true;
}

bool CAsyncSocket::GetPeerName(std::string* address, unsigned* port) const {
    plat::net::Endpoint e;
    if (!IsOpen() || !socket_->PeerEndpoint(&e)) return false;
    if (address != nullptr) *address = plat::net::FormatIPv4(e.address);
    if (port != nullptr) *port = e.port;
    return true;
}

// The order matters. Unregistering comes first so that queued notices find nothing, and Watch and
// the descriptor go last because Run uses both until it is joined. A second call finds nothing
// left to do.
void CAsyncSocket::Close() {
    if (serial_ != 0) {
        std::lock_guard<std::mutex> lock(gRegistryLock);
        Registry().erase(serial_);
        serial_ = 0;
    }
    if (watch_) {
        watch_->stop = true;
        watch_->Signal();
        if (socket_) socket_->Wake();  // a connect in progress gives up
    }
    // Closing the descriptor before the join would let the system hand its number to another file
    // while the watcher still polls it.
    if (watcher_.Joinable()) watcher_.Join();
    watch_.reset();
    if (socket_) socket_->Close();
    socket_.reset();
    listening_ = false;
}

// The watcher: waits for what the armed notices ask about and posts them.
void CAsyncSocket::Run(Watch* w, RunInfo info) {
    const plat::msg::TargetId target = info.target;
    const uint64_t serial = info.serial;
    const int fd = info.fd;
    const bool stream = info.stream;
    // Packs both values into lParam. A connect notice (16) with error 10061 becomes 10061 * 256 +
    // 16 = 2575632; DispatchNotice gets 16 back from the low byte and 10061 from the shift.
    auto post = [&](int notice, int error) {
        if (target != plat::msg::kNoTarget) {
            plat::msg::PostMessage(target, kNoticeMessage, serial,
                                   static_cast<plat::msg::LParam>(notice) | (static_cast<plat::msg::LParam>(error) << 8));
        }
    };
    while (!w->stop.load()) {
        if (w->connecting.load()) {
            // May take up to kConnectTimeoutMs, which is why it runs on this thread. A Close
            // meanwhile wakes it, and the check below then leaves without a notice.
            const bool ok = socket_->Connect(w->connectTo, kConnectTimeoutMs);
            if (w->stop.load()) break;
            const int error = ok ? 0 : plat::net::LastError();
            // Cleared before the notice goes out, so that an OnConnect handler may call Connect
            // again after a failure.
            w->connecting = false;
            w->armed = ok ? (kRead | kWrite) : 0;
            post(kConnect, error);
            continue;
        }
        // One copy of the mask serves the whole pass, so the events asked for and the answers read
        // below belong together.
        const int armed = w->armed.load();
        short events = 0;
        if (armed & (kRead | kAccept | kClose)) events |= POLLIN | POLLRDHUP;
        if (armed & kWrite) events |= POLLOUT;
        // With nothing armed the socket is left out of the poll. Even with events of 0, poll
        // reports errors and hang-ups, and the loop would spin on them.
        pollfd fds[2] = {{w->wakeFd, POLLIN, 0}, {fd, events, 0}};
        const int n = ::poll(fds, events != 0 ? 2 : 1, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents != 0) {
            uint64_t count = 0;
            // Reading sets the counter back to 0, so several signals cost one pass. Without it the
            // next poll would return at once, again and again.
            [[maybe_unused]] const ssize_t r = ::read(w->wakeFd, &count, sizeof count);
            continue;  // look at the armed notices again
        }
        const short got = fds[1].revents;
        if (got == 0) continue;
        if (armed & kAccept) {
            if (got & POLLIN) {
                // Disarmed before posting. The other way round, the owner could handle the notice
                // and re-arm first, and this line would then wipe out the new bit. The read and
                // write notices below follow the same order.
                w->armed.fetch_and(~kAccept);
                post(kAccept, 0);
            }
            continue;
        }
        if (stream && (got & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)) && (armed & kRead)) {
            int pending = 0;
            // The end of a stream also makes it readable, so the byte count tells data from the
            // end. If the peer sends 100 bytes and closes, the first pass finds 100 pending and
            // posts read; once they are read and the notice is re-armed, a pass finds 0 pending
            // with POLLRDHUP and posts close.
            if (::ioctl(fd, FIONREAD, &pending) == 0 && pending > 0) {
                w->armed.fetch_and(~kRead);
                post(kRead, 0);
            } else if (got & (POLLRDHUP | POLLHUP | POLLERR)) {
                int error = 0;
                socklen_t len = sizeof error;
                // Fetches the socket's pending error, which is 0 after an orderly end.
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
                w->armed = 0;  // nothing more comes on this stream
                post(kClose, plat::net::ErrorFromErrno(error));
                continue;
            }
        } else if (!stream && (got & (POLLIN | POLLERR)) && (armed & kRead)) {
            // A datagram socket has no end to report. An error is posted as a read notice too, and
            // the handler's receive call then meets it.
            w->armed.fetch_and(~kRead);
            post(kRead, 0);
        }
        if ((got & POLLOUT) && (armed & kWrite)) {
            w->armed.fetch_and(~kWrite);
            post(kWrite, 0);
        }
    }
}

bool CAsyncSocket::DispatchNotice(const plat::msg::Message& message) {
    if (message.id != kNoticeMessage) return false;
    // The lock covers just the lookup. The handler runs without it because it may call Close,
    // which takes the same non-recursive mutex.
    CAsyncSocket* socket = nullptr;
    {
        std::lock_guard<std::mutex> lock(gRegistryLock);
        auto it = Registry().find(static_cast<uint64_t>(message.wParam));
        if (it != Registry().end()) socket = it->second;
    }
    // Still true: the message was a notice, so the owner has nothing more to do with it.
    if (socket == nullptr) return true;
    const int notice = static_cast<int>(message.lParam & 0xFF);
    const int error = static_cast<int>(message.lParam >> 8);
    // Copied now because the handler may delete the socket.
    const uint64_t serial = socket->serial_;
    switch (notice) {
        case kRead:
            socket->OnReceive(error);
            break;
        case kWrite:
            socket->OnSend(error);
            break;
        case kAccept:
            socket->OnAccept(error);
            break;
        case kConnect:
            socket->OnConnect(error);
            break;
        case kClose:
            socket->OnClose(error);
            break;
        default:
            break;
    }
    // The handler may have closed (or deleted) the socket: re-arm only one
    // that is still the same live socket.
    std::lock_guard<std::mutex> lock(gRegistryLock);
    // The pointer is compared, not followed, until the entry is found. A socket reopened inside
    // the handler has a new serial and the mask Start gave it, so it is left alone.
    auto it = Registry().find(serial);
    if (it != Registry().end() && it->second == socket) {
        if (notice == kRead) socket->Arm(kRead);
        if (notice == kAccept) socket->Arm(kAccept);
    }
    return true;
}

// An override should read what is waiting: the notice is re-armed on return and comes again at
// once while bytes remain.
void CAsyncSocket::OnReceive(int) {}
void CAsyncSocket::OnSend(int) {}
void CAsyncSocket::OnAccept(int) {}
void CAsyncSocket::OnConnect(int) {}
void CAsyncSocket::OnClose(int) {}
