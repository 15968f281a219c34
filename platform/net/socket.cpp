/*
 * Wraps a non-blocking descriptor so that its calls appear to block, yet can be timed out or
 * woken. Sends, receives and Accept go through WhenReady, which alternates between WaitFor and one
 * system call; Connect starts the attempt itself and then uses WaitFor once. WaitFor polls the
 * socket together with an eventfd that Wake signals. The descriptors, the woken flag and the
 * timeouts are atomics shared between threads, while a mutex keeps Wake and Close apart. Open or
 * Adopt must succeed before the other operations can do their work.
 */
#include "platform/net/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace plat::net {
namespace {

sockaddr_in ToSockaddr(const Endpoint& e) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(e.port);
    sa.sin_addr.s_addr = htonl(e.address);
    return sa;
}

Endpoint FromSockaddr(const sockaddr_in& sa) {
    return Endpoint{ntohl(sa.sin_addr.s_addr), ntohs(sa.sin_port)};
}

// Reads errno, so it must be called before anything else can change it.
bool Fail() {
    SetLastError(ErrorFromErrno(errno));
    return false;
}

}  // namespace

Socket::~Socket() { Close(); }

bool Socket::MakeWakeSignal() {
    const int efd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (efd < 0) return Fail();
    wakeFd_.store(efd);
    return true;
}

bool Socket::Open(Kind kind) {
    if (IsOpen()) {
        SetLastError(kInvalidArgument);
        return false;
    }
    // Non-blocking mode matters even after poll reports readiness, because the data or room may be
    // gone by the time of the call; a blocking call would then hang where Wake cannot reach it.
    const int type = (kind == Kind::Stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_NONBLOCK | SOCK_CLOEXEC;
    const int fd = ::socket(AF_INET, type, 0);
    if (fd < 0) return Fail();
    // Stored before the wake signal is made, so that Close releases the descriptor if that step
    // fails.
    fd_.store(fd);
    if (!MakeWakeSignal()) {
        Close();
        return false;
    }
    SetLastError(0);
    return true;
}

bool Socket::Adopt(int fd) {
    // The -1 of a failed Accept is turned away here, so its result can be passed on directly.
    if (fd < 0 || IsOpen()) {
        SetLastError(kInvalidArgument);
        return false;
    }
    const int flags = fcntl(fd, F_GETFL);
    // Accept asks only for close-on-exec, and on Linux an accepted descriptor does not inherit the
    // listener's non-blocking mode, so it is set here.
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return Fail();
    fd_.store(fd);
    if (!MakeWakeSignal()) {
        Close();
        return false;
    }
    return true;
}

bool Socket::SetIntOption(int level, int name, int value) {
    if (setsockopt(fd_.load(), level, name, &value, sizeof value) != 0) return Fail();
    return true;
}

bool Socket::Bind(const Endpoint& local) {
    const sockaddr_in sa = ToSockaddr(local);
    if (::bind(fd_.load(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) return Fail();
    return true;
}

bool Socket::Listen(int backlog) {
    if (::listen(fd_.load(), backlog) != 0) return Fail();
    return true;
}

int Socket::WaitFor(short events, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    // A fixed deadline keeps interrupted polls from extending the wait: with a timeout of 50 ms
    // and a signal after 20 ms, the next poll gets at most 30 ms. A negative timeout ignores the
    // deadline and waits without limit.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        if (woken_.load()) {
            SetLastError(kShutdown);
            return -1;
        }
        pollfd fds[2] = {{fd_.load(), events, 0}, {wakeFd_.load(), POLLIN, 0}};
        int wait = -1;
        if (timeoutMs >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            wait = left.count() < 0 ? 0 : static_cast<int>(left.count());
        }
        const int n = ::poll(fds, 2, wait);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail();
            return -1;
        }
        // Tested before the socket's own result, so a wake wins even when data is ready or the
        // time has run out.
        if (fds[1].revents != 0 || woken_.load()) {
            SetLastError(kShutdown);
            return -1;
        }
        if (n == 0) {
            SetLastError(kTimedOut);
            return 0;
        }
        if (fds[0].revents & POLLNVAL) {
            SetLastError(kNotSocket);
            return -1;
        }
        // Errors and hang-ups are reported by the call that follows.
        return 1;
    }
}

// The lambda must leave errno as its system call set it, since the retry decision below reads it.
template <class Call>
ssize_t Socket::WhenReady(short events, int timeoutMs, Call call) {
    for (;;) {
        // A timeout, 0 from WaitFor, becomes -1 here, so that a 0 returned by Recv can still mean
        // the peer's orderly end.
        if (WaitFor(events, timeoutMs) <= 0) return -1;
        const ssize_t n = call(fd_.load());
        if (n >= 0) {
            SetLastError(0);
            return n;
        }
        // Readiness was lost or a signal arrived, so the loop waits again instead of reporting an
        // error.
        if (errno == EAGAIN || errno == EINTR) continue;
        Fail();
        return -1;
    }
}

int Socket::Accept(Endpoint* peer) {
    sockaddr_in sa{};
    const ssize_t fd = WhenReady(POLLIN, kInfinite, [&](int listening) -> ssize_t {
        socklen_t len = sizeof sa;
        const int r = accept4(listening, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC);
        // A connection that went away before it was taken is not the
        // listener's failure.
        if (r < 0 && errno == ECONNABORTED) errno = EAGAIN;
        return r;
    });
    if (fd >= 0 && peer != nullptr) *peer = FromSockaddr(sa);
    return static_cast<int>(fd);
}

bool Socket::Connect(const Endpoint& remote, int timeoutMs) {
    const sockaddr_in sa = ToSockaddr(remote);
    if (::connect(fd_.load(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) return true;
    // EINPROGRESS is the normal answer of a non-blocking connect; the outcome arrives later, when
    // the socket becomes writable.
    if (errno != EINPROGRESS) return Fail();
    const int ready = WaitFor(POLLOUT, timeoutMs);
    if (ready <= 0) return false;
    // A failed attempt also makes the socket writable, so SO_ERROR has to be read to tell success
    // from, for example, a refused connection.
    int error = 0;
    socklen_t len = sizeof error;
    if (getsockopt(fd_.load(), SOL_SOCKET, SO_ERROR, &error, &len) != 0) return Fail();
    if (error != 0) {
        SetLastError(ErrorFromErrno(error));
        return false;
    }
    SetLastError(0);
    return true;
}

ssize_t Socket::Send(const void* data, size_t length) {
    return WhenReady(POLLOUT, sendTimeoutMs_.load(),
                     [&](int fd) { return ::send(fd, data, length, MSG_NOSIGNAL | MSG_DONTWAIT); });
}

ssize_t Socket::Recv(void* buffer, size_t capacity) {
    return WhenReady(POLLIN, receiveTimeoutMs_.load(),
                     [&](int fd) { return ::recv(fd, buffer, capacity, MSG_DONTWAIT); });
}

ssize_t Socket::RecvFrom(void* buffer, size_t capacity, Endpoint* from) {
    // Filled by the last recvfrom and copied to the caller only on success; from may be null.
    sockaddr_in sa{};
    const ssize_t n = WhenReady(POLLIN, receiveTimeoutMs_.load(), [&](int fd) {
        socklen_t len = sizeof sa;
        return ::recvfrom(fd, buffer, capacity, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sa), &len);
    });
    if (n >= 0 && from != nullptr) *from = FromSockaddr(sa);
    return n;
}

ssize_t Socket::SendTo(const void* data, size_t length, const Endpoint& to) {
    const sockaddr_in sa = ToSockaddr(to);
    return WhenReady(POLLOUT, sendTimeoutMs_.load(), [&](int fd) {
        return ::sendto(fd, data, length, MSG_NOSIGNAL | MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&sa),
                        sizeof sa);
    });
}

bool Socket::PeerEndpoint(Endpoint* peer) const {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (getpeername(fd_.load(), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return Fail();
    *peer = FromSockaddr(sa);
    return true;
}

bool Socket::LocalEndpoint(Endpoint* local) const {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (getsockname(fd_.load(), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return Fail();
    *local = FromSockaddr(sa);
    return true;
}

void Socket::Wake() {
    std::lock_guard<std::mutex> lock(closeLock_);
    // The flag stops calls that have yet to poll, and the write below ends polls in progress. The
    // eventfd is not drained, so one signal reaches all waiting threads. The flag is set even when
    // there is no descriptor to signal.
    woken_.store(true);
    const int efd = wakeFd_.load();
    if (efd >= 0) {
        const uint64_t one = 1;
        // The counter only grows; a full counter is already signalled.
        [[maybe_unused]] const ssize_t n = ::write(efd, &one, sizeof one);
    }
}

void Socket::Close() {
    std::lock_guard<std::mutex> lock(closeLock_);
    // Swapping in -1 hands the old number to one caller, so a repeated Close finds nothing to
    // release. The woken flag is left as it was.
    const int fd = fd_.exchange(-1);
    if (fd >= 0) ::close(fd);
    const int efd = wakeFd_.exchange(-1);
    if (efd >= 0) ::close(efd);
}

}  // namespace plat::net
