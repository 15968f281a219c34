#include "recorder/network/tcpConnectionListener.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include "platform/fmt/c_format.h"
#include "platform/net/address.h"

namespace {
constexpr int kBacklog = 1;
}

tcpConnectionListener::tcpConnectionListener() : IAmLoggable("tcpConnectionListener") {}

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
    plat::MutexLock lock(lock_);
    auto info = std::make_unique<ListenerThreadInfo>();
    info->owner = this;
    info->host = host;
    info->port = port & 0xFFFF;
    info->window = window;
    info->connectedMessage = connectedMessage;
    info->failedMessage = failedMessage;
    ListenerThreadInfo* raw = info.get();
    if (!raw->thread.Start("tcpListener", [this, raw] { Internal_ListenForConnections(raw); })) {
        LogError("*** ERROR: tcpConnectionListener, cannot start the accept thread");
        return false;
    }
    raw->threadId = raw->thread.Id();
    threads_.push_back(std::move(info));
    return true;
}

bool tcpConnectionListener::OpenListeningSocket(ListenerThreadInfo* info) {
    if (!info->socket.Open(plat::net::Socket::Kind::Stream)) {
        LogError("Invalid socket! Failed to listen for connections.");
        return false;
    }
    uint32_t address = plat::net::kAnyAddress;
    if (!info->host.empty() && info->host.find("localhost") == std::string::npos &&
        !plat::net::ParseIPv4(info->host, &address)) {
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
    info->Settle(true);
    return true;
}

void tcpConnectionListener::Internal_ListenForConnections(ListenerThreadInfo* info) {
    Log("Internal_ListenForConnections()", LogTypeBasicInfo);
    if (OpenListeningSocket(info)) {
        Log("Listen successful. waiting for connection...", LogTypeBasicInfo);
        for (;;) {
            plat::net::Endpoint peer;
            const int fd = info->socket.Accept(&peer);
            if (fd < 0) break;
            auto accepted = std::make_unique<plat::net::Socket>();
            if (!accepted->Adopt(fd)) continue;
            Log(plat::Format("TCP/IP connection accepted. ip=%s", plat::net::FormatIPv4(peer.address).c_str()),
                LogTypeBasicInfo);
            PostToOwner(info->window, info->connectedMessage, reinterpret_cast<plat::msg::WParam>(this), fd,
                        plat::msg::Payload::Of(std::move(accepted)));
        }
        Log("TCP/IP accept failed, invalid socket returned!", LogTypeDiagnostic);
    }
    const int error = plat::net::LastError();
    info->Settle(false);
    PostToOwner(info->window, info->failedMessage, reinterpret_cast<plat::msg::WParam>(this), error);
}

void tcpConnectionListener::StopListening() {
    plat::MutexLock lock(lock_);
    for (auto& info : threads_) info->Stop();
    threads_.clear();
}

int tcpConnectionListener::GetListenerCount() {
    plat::MutexLock lock(lock_);
    return static_cast<int>(threads_.size());
}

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
        info = threads_[index].get();
    }
    return info->WaitForBoundPort(timeoutMs);
}

void tcpConnectionListener::PostToOwner(plat::msg::TargetId window, uint32_t message, plat::msg::WParam wParam,
                                        plat::msg::LParam lParam, plat::msg::Payload payload) {
    plat::msg::PostMessage(window, message, wParam, lParam, std::move(payload));
}
