/*
 * Receives datagrams with one thread per port and hands each to a callback on that thread.
 * ListenForBroadcasts creates the record and starts its thread, which opens and binds the socket,
 * reports the outcome through Settle and then loops until its socket is shut down or fails. The
 * records live in threads_ under lock_.
 */
#include "recorder/network/UDPListener.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include "CommonLibrary/LogTo.h"
#include "platform/fmt/c_format.h"
#include "platform/net/address.h"

namespace {
constexpr size_t kBufferSize = 100000;
}

UDPListener::UDPListener(IAmLoggable* logger) : logger_(logger) {}

UDPListener::~UDPListener() { StopAll(); }

bool UDPListener::Start(int port, UdpDatagramCallback callback, void* context) {
    plat::MutexLock lock(lock_);
    return ListenForBroadcasts("localhost", port, callback, context);
}

bool UDPListener::ListenForBroadcasts(const std::string& host, int port, UdpDatagramCallback callback,
                                      void* context) {
    plat::MutexLock lock(lock_);
    auto info = std::make_unique<UdpListenerThreadInfo>();
    info->host = host;
    info->port = port;
    info->owner = this;
    info->callback = callback;
    info->context = context;
    // The thread keeps this pointer. It stays valid when the vector grows, because the vector
    // moves only the owning pointers and not the records.
    UdpListenerThreadInfo* raw = info.get();
    if (!raw->thread.Start("UDPListener", [this, raw] { Internal_ListenForBroadcasts(raw); })) {
        LogErrorTo(logger_, "*** ERROR: UDPListener::ListenForBroadcasts, cannot start the thread");
        return false;
    }
    raw->threadId = raw->thread.Id();
    threads_.push_back(std::move(info));
    return true;
}

void UDPListener::Internal_ListenForBroadcasts(UdpListenerThreadInfo* info) {
    auto fail = [&](const char* step) {
        LogErrorTo(logger_, plat::Format("*** ERROR: UDPListener, %s failed on port %d, error code=%d", step,
                                         info->port, plat::net::LastError()));
        // Settles on failure as well, so that a caller in WaitForBoundPort gets 0 at once instead
        // of waiting out its timeout.
        info->Settle(false);
    };
    plat::net::Socket& s = info->socket;
    if (!s.Open(plat::net::Socket::Kind::Datagram)) return fail("socket");
    if (!s.SetIntOption(SOL_SOCKET, SO_BROADCAST, 1)) return fail("SO_BROADCAST");
    if (!s.SetIntOption(SOL_SOCKET, SO_REUSEADDR, 1)) return fail("SO_REUSEADDR");
    if (!s.Bind({plat::net::kAnyAddress, static_cast<uint16_t>(info->port)})) return fail("bind");
    info->Settle(true);

    std::unique_ptr<char[]> buffer(new char[kBufferSize]);
    for (;;) {
        // Clearing the buffer keeps data[length] at 0: even a full datagram of 10240 bytes ends
        // well inside the 100000, and nothing of an earlier, longer one remains behind it.
        std::fill(buffer.get(), buffer.get() + kBufferSize, 0);
        plat::net::Endpoint from;
        const ssize_t n = s.RecvFrom(buffer.get(), kMaxDatagram, &from);
        if (n < 0) {
            const int error = plat::net::LastError();
            if (plat::net::IsTransientDatagramError(error)) continue;
            if (error != plat::net::kShutdown) {
                LogErrorTo(logger_, plat::Format("*** ERROR: UDPListener, receive failed on port %d, error code=%d",
                                                 info->port, error));
            }
            return;
        }
        const std::string sender = plat::net::FormatIPv4(from.address);
        // An empty datagram is passed on with length 0; without a callback the datagram is
        // dropped.
        if (info->callback != nullptr) {
            info->callback(buffer.get(), static_cast<int>(n), sender.c_str(), sender.c_str(), info->port,
                           info->context);
        }
    }
}

void UDPListener::StopAll() {
    plat::MutexLock lock(lock_);
    // Each thread is joined before the records are freed, since it works on its record until it
    // returns.
    for (auto& info : threads_) info->Stop();
    threads_.clear();
}

int UDPListener::WaitForBoundPort(int index, int timeoutMs) {
    UdpListenerThreadInfo* info = nullptr;
    {
        plat::MutexLock lock(lock_);
        if (index < 0 || index >= static_cast<int>(threads_.size())) return 0;
        info = threads_[index].get();
    }
    // Waits without the lock, so other calls are not held up for the whole timeout.
    return info->WaitForBoundPort(timeoutMs);
}
