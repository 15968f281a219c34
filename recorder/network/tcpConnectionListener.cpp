/*
 * Runs TCP accept threads and hands each admitted connection to a message target. StartListeningOn
 * makes a record and starts its thread; the thread opens the socket, then loops over accept, Admit
 * and PostToOwner until StopListening wakes it. lock_ guards the list of records, while the accept
 * threads work on their own record and the atomics without taking it. The limits are read without
 * a lock too, which is why they have to be set before listening starts.
 */
#include "recorder/network/tcpConnectionListener.h"

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>

#include "platform/fmt/c_format.h"
#include "platform/net/address.h"

namespace {
// Connections the system completes while the accept thread is busy. Room
// for a few, so that a flood the accept thread takes and closes does not
// make the system drop the handshakes of the clients that come with it.
constexpr int kBacklog = 16;
// Successive failures wait 50, 100, 200, 400, 800, 1600 and then 2000 ms each time.
constexpr int kFirstRetryPauseMs = 50;
constexpr int kLongestRetryPauseMs = 2000;

// The process's soft limit on open descriptors.
int DescriptorLimit() {
    struct rlimit limit {};
    // An unreadable or unlimited value becomes INT32_MAX, which puts the threshold in Admit far
    // above ordinary descriptor numbers.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return INT32_MAX;
    return limit.rlim_cur > static_cast<rlim_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(limit.rlim_cur);
}
}  // namespace

tcpConnectionListener::tcpConnectionListener() : IAmLoggable("tcpConnectionListener") {}

// A message posted while this runs goes through this class's own PostToOwner, since an override in
// a derived class is already out of reach.
tcpConnectionListener::~tcpConnectionListener() { StopListening(); }

bool tcpConnectionListener::StartListening(int port, plat::msg::TargetId window, uint32_t connectedMessage,
                                           uint32_t failedMessage, int, int) {
    return StartListeningOn("", port, window, connectedMessage, failedMessage);
}

bool tcpConnectionListener::StartListeningOn(const std::string& host, int port, plat::msg::TargetId window,
                                             uint32_t connectedMessage, uint32_t failedMessage) {
    Log(plat::Format("Listening for connections, port=%d, notifyWindowHandle=%x, connectedMessage=%d, "
                     "listenFailed=%d",
                     port, static_cast<unsigned>(window), static_cast<int>(connectedMessage),
                     static_cast<int>(failedMessage)),
        LogTypeBasicInfo);
    // Held until the record is in the list, so StopListening cannot run between the thread's start
    // and its registration.
    plat::MutexLock lock(lock_);
    auto info = std::make_unique<ListenerThreadInfo>();
    info->owner = this;
    info->host = host;
    // Keeps the low 16 bits: 65616 becomes port 80.
    info->port = port & 0xFFFF;
    info->window = window;
    info->connectedMessage = connectedMessage;
    info->failedMessage = failedMessage;
    // The thread keeps this pointer. It stays valid when the list grows, because only the
    // unique_ptr moves, and it ends with threads_.clear().
    ListenerThreadInfo* raw = info.get();
    // True from this method means only that the thread started; a failed bind or listen is
    // reported later through failedMessage. When the thread cannot start, the record is dropped
    // and no message is posted.
    if (!raw->thread.Start("tcpListener", [this, raw] { Internal_ListenForConnections(raw); })) {
        LogError("*** ERROR: tcpConnectionListener, cannot start the accept thread");
        return false;
    }
    raw->threadId = raw->thread.Id();
    threads_.push_back(std::move(info));
    return true;
}

// On false the reason is left in LastError, which the accept thread posts to the owner.
bool tcpConnectionListener::OpenListeningSocket(ListenerThreadInfo* info) {
    if (!info->socket.Open(plat::net::Socket::Kind::Stream)) {
        LogError("Invalid socket! Failed to listen for connections.");
        return false;
    }
    uint32_t address = plat::net::kAnyAddress;
    if (!info->host.empty() && info->host.find("localhost") == std::string::npos &&
        !plat::net::ParseIPv4(info->host, &address)) {
        // A bad address text fails before any socket call, so the error number for the owner is
        // set by hand.
        plat::net::SetLastError(plat::net::kInvalidArgument);
        LogError(plat::Format("ERROR: call to 'bind()'. error code=%d", plat::net::kInvalidArgument));
        return false;
    }
    // A restarted recorder must get its port back while connections of the
    // previous run linger in the system's wait state.
    info->socket.SetIntOption(SOL_SOCKET, SO_REUSEADDR, 1);
    if (!info->socket.Bind({address, static_cast<uint16_t>(info->port)})) {
        LogError(plat::Format("ERROR: call to 'bind()'. error code=%d", plat::net::LastError()));
        return false;
    }
    Log("Bind on TCP port successful", LogTypeBasicInfo);
    if (!info->socket.Listen(kBacklog)) {
        LogError(plat::Format("ERROR: call to 'listen()'. error code=%d", plat::net::LastError()));
        return false;
    }
    // Only now is the socket listening, so those who wait for the bound port may be answered.
    info->Settle(true);
    return true;
}

void tcpConnectionListener::SetLimits(ClientSlots* slots, int reservedDescriptors) {
    slots_ = slots;
    reservedDescriptors_ = reservedDescriptors;
}

void tcpConnectionListener::Refuse(const std::string& why) {
    // A flood is logged by its first connections and then every hundredth.
    const int count = ++refused_;
    // Refusals 1 to 10 are logged, 11 to 99 are only counted, then 100, 200 and so on appear.
    if (count <= 10 || count % 100 == 0)
        LogError(plat::Format("TCP/IP connection refused, %s (%d refused so far)", why.c_str(), count));
}

// The descriptor check comes first so that a connection refused by it never takes a slot. When
// slots_ is set, true means that one slot is now taken for this connection.
bool tcpConnectionListener::Admit(int fd, const std::string& peer) {
    // Descriptors are handed out lowest first: one this high means at most
    // limit - fd - 1 remain.
    const int limit = DescriptorLimit();
    // With a limit of 1024 and 100 reserved, descriptor 923 passes and leaves 100 numbers above
    // it, while 924 is refused. A reserve of 0 turns the check off.
    if (reservedDescriptors_ > 0 && fd >= limit - reservedDescriptors_) {
        Refuse(plat::Format("ip=%s: descriptor %d is within %d of the limit %d, which are kept for the recording",
                            peer.c_str(), fd, reservedDescriptors_, limit));
        return false;
    }
    if (slots_ != nullptr && !slots_->TryTake()) {
        Refuse(plat::Format("ip=%s: %d clients are connected, the most allowed", peer.c_str(), slots_->Max()));
        return false;
    }
    return true;
}

void tcpConnectionListener::Internal_ListenForConnections(ListenerThreadInfo* info) {
    Log("Internal_ListenForConnections()", LogTypeBasicInfo);
    if (OpenListeningSocket(info)) {
        Log("Listen successful. waiting for connection...", LogTypeBasicInfo);
        // The socket already listens, so no wait is needed. The port is kept in a local because
        // the exit below clears listeningPort_ only if it still holds this value; a listener
        // started later keeps its own entry.
        int port = info->WaitForBoundPort(0);
        listeningPort_.store(port);
        int pauseMs = 0;
        for (;;) {
            plat::net::Endpoint peer;
            const int fd = info->socket.Accept(&peer);
            if (fd < 0) {
                const int error = plat::net::LastError();
                // Shutdown is the only accept error that ends the loop; all others are retried.
                if (error == plat::net::kShutdown) break;
                // Out of descriptors or buffers: connections wait in the
                // backlog until some are free again; the listener stays.
                if (pauseMs == 0) {
                    LogError(plat::Format("TCP/IP accept failed, error code=%d; retrying", error));
                    pauseMs = kFirstRetryPauseMs;
                } else {
                    pauseMs = std::min(pauseMs * 2, kLongestRetryPauseMs);
                }
                // A false result means the pause was cut short by a stop, so the thread leaves
                // without another accept.
                if (!info->Pause(pauseMs)) break;
                continue;
            }
            // A nonzero pause also marks a run of failures: only its first is logged, and the next
            // success resets it.
            if (pauseMs != 0) {
                Log("TCP/IP accept works again", LogTypeBasicInfo);
                pauseMs = 0;
            }
            // Owns the descriptor from Adopt on, so each continue below closes the connection.
            auto accepted = std::make_unique<plat::net::Socket>();
            if (!accepted->Adopt(fd)) continue;
            const std::string peerText = plat::net::FormatIPv4(peer.address);
            if (!Admit(fd, peerText)) continue;  // closed with accepted
            Log(plat::Format("TCP/IP connection accepted. ip=%s", peerText.c_str()), LogTypeBasicInfo);
            // The payload carries ownership of the socket; lParam is just its number.
            PostToOwner(info->window, info->connectedMessage, reinterpret_cast<plat::msg::WParam>(this), fd,
                        plat::msg::Payload::Of(std::move(accepted)));
        }
        // Only StopListening ends a listening thread: that is no failure.
        listeningPort_.compare_exchange_strong(port, 0);
        Log("TCP/IP listener closed", LogTypeBasicInfo);
        // Logging may have changed the last error, so it is set again for the message below.
        plat::net::SetLastError(plat::net::kShutdown);
    }
    // Both a failed start and a normal end arrive here. The error is read first because the calls
    // after it could change it.
    const int error = plat::net::LastError();
    info->Settle(false);
    PostToOwner(info->window, info->failedMessage, reinterpret_cast<plat::msg::WParam>(this), error);
}

// Waits for the threads while holding lock_, so code that runs on an accept thread must not take
// that lock. A second call finds an empty list and does nothing.
void tcpConnectionListener::StopListening() {
    plat::MutexLock lock(lock_);
    for (auto& info : threads_) info->Stop();
    threads_.clear();
}

int tcpConnectionListener::GetListenerCount() {
    plat::MutexLock lock(lock_);
    return static_cast<int>(threads_.size());
}

// Gives the port as requested, so a listener started with port 0 shows 0 here; WaitForBoundPort
// gives the real one.
bool tcpConnectionListener::GetListenerInfo(int index, ListenerInfo* out) {
    plat::MutexLock lock(lock_);
    if (index < 0 || index >= static_cast<int>(threads_.size()) || out == nullptr) return false;
    out->host = threads_[index]->host;
    out->port = threads_[index]->port;
    out->threadId = threads_[index]->threadId;
    return true;
}

int tcpConnectionListener::WaitForBoundPort(int index, int timeoutMs) {
    ListenerThreadInfo* info = nullptr;
    {
        plat::MutexLock lock(lock_);
        if (index < 0 || index >= static_cast<int>(threads_.size())) return 0;
        // The lock is released before the wait, so a slow listener does not block the other
        // methods.
        info = threads_[index].get();
    }
    return info->WaitForBoundPort(timeoutMs);
}

void tcpConnectionListener::PostToOwner(plat::msg::TargetId window, uint32_t message, plat::msg::WParam wParam,
                                        plat::msg::LParam lParam, plat::msg::Payload payload) {
    plat::msg::PostMessage(window, message, wParam, lParam, std::move(payload));
}
