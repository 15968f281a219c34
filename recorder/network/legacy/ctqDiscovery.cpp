/*
 * Finds out the machine's own addresses and identity, sends discovery datagrams, and receives them
 * on a thread of its own. ListenForBroadcast starts that thread, which queues each accepted
 * datagram and posts a notice to window_; the owner then fetches it with GetReceivedData. A target
 * must be set before listening starts, or the thread ends at once. lock_ guards the address list,
 * the listener pointer and the received queue.
 */
#include "recorder/network/legacy/ctqDiscovery.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>

#include "platform/net/address.h"
#include "platform/net/interfaces.h"
#include "platform/proc/process.h"

namespace {

// An adapter with no gateway, such as one on an isolated link, does not count as the machine's
// main one.
bool Qualifies(const plat::net::InterfaceAddress& a) { return !a.mac.empty() && a.gateway != 0 && a.mask != 0; }

std::string UpperMac(std::string mac) {
    std::transform(mac.begin(), mac.end(), mac.begin(), [](unsigned char c) { return std::toupper(c); });
    return mac;
}

void SendOnce(uint32_t address, int port, const std::string& message) {
    plat::net::Socket s;
    // Without SO_BROADCAST the system refuses to send to a broadcast address. Failures here are
    // silent.
    if (!s.Open(plat::net::Socket::Kind::Datagram) || !s.SetIntOption(SOL_SOCKET, SO_BROADCAST, 1)) return;
    s.SendTo(message.data(), message.size(), {address, static_cast<uint16_t>(port)});
}

}  // namespace

ctqDiscovery::ctqDiscovery() { EnumerateLocalIPs(); }

ctqDiscovery::ctqDiscovery(plat::msg::TargetId window) : window_(window) { EnumerateLocalIPs(); }

ctqDiscovery::~ctqDiscovery() {
    // Cleared first, so that the receive thread posts no further notices to the owner while it is
    // being stopped.
    window_ = plat::msg::kNoTarget;
    StopListening();
}

void ctqDiscovery::EnumerateLocalIPs() {
    std::vector<std::string> list{"127.0.0.1"};
    const std::string host = plat::proc::HostName();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps getaddrinfo from returning the same address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (!host.empty() && getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0) {
        int n = 0;
        // At most ten resolved addresses are taken, so the list holds no more than eleven.
        for (addrinfo* a = found; a != nullptr && n < 10; a = a->ai_next, ++n) {
            const auto* sa = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
            list.push_back(plat::net::FormatIPv4(ntohl(sa->sin_addr.s_addr)));
        }
        freeaddrinfo(found);
    }
    // Locked only for the swap, so readers do not wait for a slow name lookup.
    plat::MutexLock lock(lock_);
    localIPs_ = std::move(list);
}

int ctqDiscovery::GetLocalIPCount() {
    plat::MutexLock lock(lock_);
    return static_cast<int>(localIPs_.size());
}

std::string ctqDiscovery::GetLocalIP(int index) {
    plat::MutexLock lock(lock_);
    return index >= 0 && index < static_cast<int>(localIPs_.size()) ? localIPs_[index] : std::string();
}

bool ctqDiscovery::IsIPLocal(const std::string& address) {
    plat::MutexLock lock(lock_);
    return std::find(localIPs_.begin(), localIPs_.end(), address) != localIPs_.end();
}

std::string ctqDiscovery::GetHostName() {
    const std::string name = plat::proc::HostName();
    // The limit of 25 includes a terminating zero: a name of 24 characters is returned, one of 25
    // gives an empty text rather than a shortened name.
    return name.size() + 1 <= 25 ? name : std::string();
}

std::string ctqDiscovery::GetHostIP() {
    for (const plat::net::InterfaceAddress& a : plat::net::ListInterfaceAddresses()) {
        if (Qualifies(a)) return plat::net::FormatIPv4(a.address);
    }
    return "";
}

std::string ctqDiscovery::GetCurrentMAC() {
    std::string last;
    for (const plat::net::InterfaceAddress& a : plat::net::ListInterfaceAddresses()) {
        if (Qualifies(a)) return UpperMac(a.mac);
        // Kept as a fallback: if no adapter qualifies, the last one that has a MAC is used.
        if (!a.mac.empty()) last = UpperMac(a.mac);
    }
    return last;
}

bool ctqDiscovery::HasMAC(const std::string& mac) {
    for (const plat::net::InterfaceAddress& a : plat::net::ListInterfaceAddresses()) {
        // Only the adapter's MAC is raised to upper case, so the argument must already be in upper
        // case, as GetCurrentMAC returns it.
        if (!a.mac.empty() && UpperMac(a.mac) == mac) return true;
    }
    return false;
}

bool ctqDiscovery::GetWindowsProductID(std::string* out) {
    std::ifstream in("/etc/machine-id");
    std::string id;
    // On false, out is left untouched; otherwise it gets at most 163 characters of the first line.
    if (!std::getline(in, id) || id.empty()) return false;
    *out = id.substr(0, 163);
    return true;
}

void ctqDiscovery::SendBroadcast(int port, const std::string& message) {
    const std::string host = GetHostIP();
    // Without a qualifying adapter the message still reaches listeners on this machine through
    // loopback.
    if (host.empty() || host == "127.0.0.1" || host == "0.0.0.0") return SendLocalBroadcast(port, message);
    SendOnce(0xFFFFFFFFu, port, message);
}

void ctqDiscovery::SendLocalBroadcast(int port, const std::string& message) {
    SendOnce(plat::net::kLoopbackAddress, port, message);
}

void ctqDiscovery::StopListening() {
    std::unique_ptr<SocketThread> old;
    {
        plat::MutexLock lock(lock_);
        old.swap(listener_);
    }
    // Stopped outside the lock, because the receive thread takes lock_ for each datagram and could
    // not finish while it is held here.
    if (old) old->Stop();
}

void ctqDiscovery::ListenForBroadcast(int port) {
    StopListening();
    auto listener = std::make_unique<SocketThread>();
    SocketThread* raw = listener.get();
    port_ = port;
    {
        plat::MutexLock lock(lock_);
        listener_ = std::move(listener);
    }
    // listener_ already owns the object at this point, so the raw pointer the thread works with
    // stays valid after this method returns.
    if (raw->thread.Start("ctqDiscovery", [this, raw] { ListenForBroadcastProc(raw); })) {
        raw->threadId = raw->thread.Id();
    }
}

int ctqDiscovery::WaitForListenPort(int timeoutMs) {
    SocketThread* l = nullptr;
    {
        plat::MutexLock lock(lock_);
        l = listener_.get();
    }
    return l != nullptr ? l->WaitForBoundPort(timeoutMs) : 0;
}

void ctqDiscovery::Post(uint32_t message, plat::msg::WParam wParam) {
    // Read once, so the test and the post use the same target even if the destructor clears
    // window_ in between.
    const plat::msg::TargetId w = window_.load();
    if (w != plat::msg::kNoTarget) plat::msg::PostMessage(w, message, wParam, 0);
}

void ctqDiscovery::ListenForBroadcastProc(SocketThread* listener) {
    if (window_.load() == plat::msg::kNoTarget) return listener->Settle(false);
    plat::net::Socket& s = listener->socket;
    if (!s.Open(plat::net::Socket::Kind::Datagram)) {
        listener->Settle(false);
        // The number tells which step failed: 1 opening the socket, 2 setting its options, 3
        // binding the port.
        return Post(kListenFailed, 1);
    }
    // Address reuse must be set before Bind to have an effect; it lets other sockets that also set
    // it share the port.
    if (!s.SetIntOption(SOL_SOCKET, SO_BROADCAST, 1) || !s.SetIntOption(SOL_SOCKET, SO_REUSEADDR, 1)) {
        listener->Settle(false);
        return Post(kListenFailed, 2);
    }
    if (!s.Bind({plat::net::kAnyAddress, static_cast<uint16_t>(port_)})) {
        listener->Settle(false);
        return Post(kListenFailed, 3);
    }
    listener->Settle(true);
    // The extra byte is never received into, so even a datagram of kMaxDatagram bytes is followed
    // by a zero.
    std::vector<char> buffer(kMaxDatagram + 1);
    for (;;) {
        // The text is read up to the first zero. Without clearing, "AB" arriving after "HELLO"
        // would read as "ABLLO".
        std::fill(buffer.begin(), buffer.end(), 0);
        plat::net::Endpoint from;
        const ssize_t n = s.RecvFrom(buffer.data(), kMaxDatagram, &from);
        if (n < 0) {
            // A passing error must not end the listening; any other one ends the thread without a
            // notice.
            if (plat::net::IsTransientDatagramError(plat::net::LastError())) continue;
            return;
        }
        // A steady clock keeps the rate limit unaffected by changes to the system time.
        const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count();
        {
            plat::MutexLock lock(lock_);
            // The queue is tested first, so a datagram dropped because it is full does not reach
            // the rate limiter. Dropped datagrams cause no notice.
            if (received_.size() >= kMaxQueued || !rate_.Allow(now)) continue;
            received_.push_back(DiscoveryDatagram{plat::net::FormatIPv4(from.address), std::string(buffer.data()),
                                                  htons(from.port)});
        }
        // Posted after the lock is released, so the owner can fetch the datagram at once.
        Post(kDatagramQueued, 0);
    }
}

bool ctqDiscovery::GetReceivedData(std::string* address, std::string* data, unsigned* port) {
    plat::MutexLock lock(lock_);
    // On false the three outputs keep their old values.
    if (received_.empty()) return false;
    *address = received_.front().address;
    *data = received_.front().data;
    *port = received_.front().port;
    received_.pop_front();
    return true;
}

std::string ctqDiscovery::GetReceivedData() {
    std::string address, data;
    unsigned port = 0;
    // The result is ignored, so an empty queue and a datagram without text both give an empty
    // string.
    GetReceivedData(&address, &data, &port);
    return data;
}
