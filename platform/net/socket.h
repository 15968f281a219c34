#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <sys/types.h>

#include "platform/net/address.h"
#include "platform/net/socket_errors.h"
#include "platform/sync/timeout.h"

namespace plat::net {

// One IPv4 socket (stream or datagram) whose blocking calls can be woken.
//
// Every blocking call (Accept, Connect, Send, Recv, RecvFrom) waits on the
// socket and on the socket's wake signal together; Wake, from any thread,
// makes calls in progress and every later call fail at once with kShutdown.
// That is how a thread blocked on a socket is stopped before it is joined.
//
// Close releases the descriptor exactly once, whoever calls it and however
// often. It must not run while another thread is inside a call on the socket
// (the number could be reused under it): Wake, join that thread, then Close.
// The destructor closes.
//
// Failures return -1 or false and leave the reason in LastError() (the
// numbering of socket_errors.h). Sends never raise SIGPIPE.
class Socket {
public:
    enum class Kind { Stream, Datagram };

    Socket() = default;
    ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    bool Open(Kind kind);
    // Takes ownership of a connected descriptor (one Accept returned).
    bool Adopt(int fd);
    bool IsOpen() const { return fd_.load() >= 0; }
    // The descriptor number while open, else -1. Identifies the connection
    // in messages; never use it to act on the socket.
    int Handle() const { return fd_.load(); }

    // Options are always passed as int values.
    bool SetIntOption(int level, int name, int value);
    bool Bind(const Endpoint& local);
    bool Listen(int backlog);
    // The descriptor of an accepted connection (the caller adopts it into a
    // Socket), or -1.
    int Accept(Endpoint* peer);
    bool Connect(const Endpoint& remote, int timeoutMs);

    // One send: waits up to the send timeout for room, then sends what fits.
    // Bytes sent, or -1 (kTimedOut when no room came in time).
    ssize_t Send(const void* data, size_t length);
    // One receive: bytes received, 0 at the peer's orderly end, -1 on error.
    ssize_t Recv(void* buffer, size_t capacity);
    ssize_t RecvFrom(void* buffer, size_t capacity, Endpoint* from);
    ssize_t SendTo(const void* data, size_t length, const Endpoint& to);

    bool PeerEndpoint(Endpoint* peer) const;
    bool LocalEndpoint(Endpoint* local) const;
    void SetSendTimeout(int timeoutMs) { sendTimeoutMs_ = timeoutMs; }
    // Recv and RecvFrom give up with kTimedOut after this long (default: no
    // limit).
    void SetReceiveTimeout(int timeoutMs) { receiveTimeoutMs_ = timeoutMs; }

    void Wake();
    bool IsWoken() const { return woken_.load(); }
    void Close();

private:
    // 1 when ready, 0 on timeout, -1 when woken or failed (LastError set).
    int WaitFor(short events, int timeoutMs);
    bool MakeWakeSignal();
    // Waits for events (up to timeoutMs), then makes one non-blocking call;
    // again when the call would block. The call's result, or -1.
    template <class Call>
    ssize_t WhenReady(short events, int timeoutMs, Call call);

    std::atomic<int> fd_{-1};
    std::atomic<int> wakeFd_{-1};
    std::atomic<bool> woken_{false};
    std::atomic<int> sendTimeoutMs_{kInfinite};
    std::atomic<int> receiveTimeoutMs_{kInfinite};
    // Orders Wake against Close, so a wake never signals a reused number.
    std::mutex closeLock_;
};

}  // namespace plat::net
