/*
 * Opens and accepts TCP connections and runs UDP receivers for one parent message target. The
 * listener and each connect attempt have their own thread and hand a finished CConnection to the
 * parent as a message payload, opening its start gate only afterwards. UDP receivers post to the
 * manager's own target instead, where HandleOwnMessages swaps the receiver pointer for its port
 * and passes the message on. lock_ guards the receiver and attempt lists, the listener pointer,
 * the terminator, the policy and the last error.
 */
#include "recorder/network/legacy/CNetworkConnectionManager.h"

#include <arpa/inet.h>

#include <cstring>

#include "platform/fmt/c_format.h"
#include "platform/net/address.h"

namespace {
// Ends the manager's own thread; no receiver posts it.
constexpr uint32_t kStopOwnThread = 0x7FFF;
}  // namespace

CNetworkConnectionManager::CNetworkConnectionManager(plat::msg::TargetId parent)
    : parent_(parent), policy_(PeerPolicy::Load(nullptr)) {
    ownThread_.Start("netConnMgr", [this] { HandleOwnMessages(); });
}

CNetworkConnectionManager::~CNetworkConnectionManager() {
    // Comes first: it silences PostToParent and tells a connect attempt that has not yet published
    // its socket to wake it itself.
    closing_ = true;
    StopListening();
    std::vector<std::unique_ptr<ConnectAttempt>> connects;
    {
        plat::MutexLock lock(lock_);
        // Moved out under the lock but joined outside it, because InternalConnect takes lock_ and
        // could never finish while the joining thread held it.
        connects.swap(connects_);
        for (auto& c : connects) {
            if (c->socket != nullptr) c->socket->Wake();
        }
    }
    for (auto& c : connects) c->thread.Join();
    // The own thread waits for messages without a time limit, so the join would never return
    // without this one.
    plat::msg::PostMessage(own_.Id(), kStopOwnThread, 0, 0);
    ownThread_.Join();
    // Receivers post to own_ until they are stopped, so they are destroyed here, while own_ still
    // exists.
    RemoveAllUDPListeners();
}

void CNetworkConnectionManager::SetLastError(const std::string& text) {
    plat::MutexLock lock(lock_);
    lastError_ = text;
}

std::string CNetworkConnectionManager::GetLastError() {
    plat::MutexLock lock(lock_);
    return lastError_;
}

void CNetworkConnectionManager::SetConnectionTerminator(const std::string& terminator) {
    plat::MutexLock lock(lock_);
    terminator_ = terminator;
}

void CNetworkConnectionManager::SetPeerPolicy(const PeerPolicy& policy) {
    plat::MutexLock lock(lock_);
    policy_ = policy;
}

PeerPolicy CNetworkConnectionManager::GetPeerPolicy() {
    plat::MutexLock lock(lock_);
    return policy_;
}

void CNetworkConnectionManager::PostToParent(uint32_t message, plat::msg::WParam wParam, plat::msg::LParam lParam,
                                             plat::msg::Payload payload) {
    if (closing_.load() || parent_ == plat::msg::kNoTarget) return;
    plat::msg::PostMessage(parent_, message, wParam, lParam, std::move(payload));
}

void CNetworkConnectionManager::StopListening() {
    std::unique_ptr<SocketThread> old;
    {
        plat::MutexLock lock(lock_);
        old.swap(listener_);
    }
    // Cleared before Stop, so the accept loop does not go round again. Stop runs without lock_,
    // which Listen itself takes through SetLastError and GetPeerPolicy.
    listening_ = false;
    if (old) old->Stop();
}

void CNetworkConnectionManager::ListenForConnections(int port, const std::string& host) {
    StopListening();
    auto listener = std::make_unique<SocketThread>();
    // Stays valid after the move into listener_, as the object itself does not move. The thread
    // works with this pointer and never reads listener_, which StopListening may already have
    // emptied.
    SocketThread* raw = listener.get();
    {
        plat::MutexLock lock(lock_);
        listenHost_ = host;
        listener_ = std::move(listener);
    }
    listenPort_ = port;
    // Must be true before the thread starts, or the accept loop would end at once.
    listening_ = true;
    raw->thread.Start("netConnListen", [this, raw, port] { Listen(raw, port); });
}

int CNetworkConnectionManager::WaitForListenPort(int timeoutMs) {
    SocketThread* l = nullptr;
    {
        plat::MutexLock lock(lock_);
        l = listener_.get();
    }
    // Waits without lock_, since Listen needs that lock to read listenHost_ before it can bind.
    // The listener must not be stopped or replaced during the wait.
    return l != nullptr ? l->WaitForBoundPort(timeoutMs) : 0;
}

void CNetworkConnectionManager::Listen(SocketThread* listener, int port) {
    plat::net::Socket& s = listener->socket;
    auto fail = [&](const std::string& text) {
        SetLastError(text);
        listener->Settle(false);
        PostToParent(kListenFailed, 0, 0);
    };
    if (!s.Open(plat::net::Socket::Kind::Stream)) {
        return fail("CNetworkConnectionManager::Listen() Listen socket could not be created");
    }
    // Only the address asked for is reachable; by default this machine alone.
    uint32_t address = plat::net::kLoopbackAddress;
    std::string host;
    {
        plat::MutexLock lock(lock_);
        host = listenHost_;
    }
    if (!host.empty() && !plat::net::ParseIPv4(host, &address)) {
        return fail("CNetworkConnectionManager::Listen() Not an IPv4 address to listen on: " + host);
    }
    // Lets the port be bound again while earlier connections on it are still in TIME_WAIT.
    s.SetIntOption(SOL_SOCKET, SO_REUSEADDR, 1);
    if (!s.Bind({address, static_cast<uint16_t>(port)})) {
        return fail(plat::Format("CNetworkConnectionManager::Listen() Could not bind socket. Code=%d",
                                 plat::net::LastError()));
    }
    if (!s.Listen(1)) {
        return fail(plat::Format("CNetworkConnectionManager::Listen() Could not listen on socket. Code=%d",
                                 plat::net::LastError()));
    }
    listener->Settle(true);
    while (listening_.load()) {
        plat::net::Endpoint peer;
        const int fd = s.Accept(&peer);
        // A failed accept ends this listener for good; ListenForConnections has to be called again
        // to resume.
        if (fd < 0) {
            return fail(plat::Format("CNetworkConnectionManager::Listen() accepted socket invalid. Code=%d",
                                     plat::net::LastError()));
        }
        auto socket = std::make_unique<plat::net::Socket>();
        if (!socket->Adopt(fd)) continue;
        const std::string address = plat::net::FormatIPv4(peer.address);
        // The policy is fetched anew for each peer, so a change through SetPeerPolicy applies from
        // the next connection on.
        if (!GetPeerPolicy().Allows(peer.address)) {
            SetLastError("CNetworkConnectionManager::Listen() Refused a connection from " + address +
                         ", which is not on the allow-list");
            continue;  // the socket closes as it goes
        }
        auto gate = std::make_shared<plat::Event>(plat::EventReset::Manual);
        auto connection = std::make_unique<CConnection>(parent_, std::move(socket), address.c_str(), htons(peer.port),
                                                        listenPort_.load(), 0, gate);
        // Taken before the move below empties connection. It goes out as wParam to identify the
        // connection, while the payload carries the ownership.
        CConnection* raw = connection.get();
        PostToParent(kAccepted, reinterpret_cast<plat::msg::WParam>(raw), 0,
                     plat::msg::Payload::Of(std::move(connection)));
        // The gate has its own shared pointer, so this works even if the parent has already
        // destroyed the connection.
        gate->Set();  // its own messages come after the hand-over
    }
}

void CNetworkConnectionManager::Connect(const std::string& host, int port, unsigned long userData) {
    plat::MutexLock lock(lock_);
    // Finished attempts go; one for the same host and port still running
    // makes this request a repeat.
    for (auto it = connects_.begin(); it != connects_.end();) {
        // An attempt sets done after its last use of lock_, so joining it here with the lock held
        // cannot deadlock.
        if ((*it)->done.load()) {
            (*it)->thread.Join();
            it = connects_.erase(it);
        } else if ((*it)->host == host && (*it)->port == port) {
            // The userData of the repeat is dropped; the running attempt answers with its own.
            return;
        } else {
            ++it;
        }
    }
    auto attempt = std::make_unique<ConnectAttempt>();
    attempt->host = host;
    attempt->port = port;
    // The list holds pointers, so the attempt stays where it is when the vector grows or other
    // entries are erased.
    ConnectAttempt* raw = attempt.get();
    connects_.push_back(std::move(attempt));
    raw->thread.Start("netConnect", [this, raw, userData] { InternalConnect(raw, userData); });
}

void CNetworkConnectionManager::InternalConnect(ConnectAttempt* attempt, unsigned long userData) {
    const std::string host = attempt->host;
    const int port = attempt->port;
    // Done before the parent hears of it, so that it may ask again at once.
    auto fail = [&](const std::string& text) {
        SetLastError(text);
        attempt->done = true;
        PostToParent(kConnectFailed, 0, static_cast<plat::msg::LParam>(userData));
    };
    // Checked before the cast to 16 bits, which would turn 70000 into port 4464.
    if (port < 0 || port > 65535) return fail(plat::Format("CNetworkConnectionManager::Connect() Bad connection port: %d", port));
    auto socket = std::make_unique<plat::net::Socket>();
    if (!socket->Open(plat::net::Socket::Kind::Stream)) {
        return fail("CNetworkConnectionManager::Connect() Invalid Socket. Cannot attempt connection.");
    }
    uint32_t address = 0;
    bool connected = false;
    if (plat::net::ParseIPv4(host, &address)) {
        {
            plat::MutexLock lock(lock_);
            // Published so that the destructor can wake a pending connect. closing_ is tested
            // under the same lock: either the destructor finds the socket here, or this thread
            // sees closing_ and wakes it.
            attempt->socket = socket.get();
            if (closing_.load()) socket->Wake();
        }
        connected = socket->Connect({address, static_cast<uint16_t>(port)}, kConnectTimeoutMs);
        // The pointer is withdrawn before the socket is moved or destroyed, so the destructor
        // cannot wake an object that is gone.
        plat::MutexLock lock(lock_);
        attempt->socket = nullptr;
    } else {
        // Host names are not resolved. No system call has failed here, so the code that the
        // message below reports is set by hand.
        plat::net::SetLastError(plat::net::kInvalidArgument);
    }
    if (!connected) {
        return fail(plat::Format("CNetworkConnectionManager::Connect() Connect Failed. Ip: %s, port: %d. Code: %d",
                                 host.c_str(), port, plat::net::LastError()));
    }
    std::string terminator;
    {
        plat::MutexLock lock(lock_);
        terminator = terminator_;
    }
    auto gate = std::make_shared<plat::Event>(plat::EventReset::Manual);
    auto connection = std::make_unique<CConnection>(parent_, std::move(socket), host.c_str(),
                                                    htons(static_cast<uint16_t>(port)), port, userData, gate);
    // Set while the receive thread still waits at the gate, so it applies from the first packet.
    // An empty one keeps the connection's default.
    if (!terminator.empty()) connection->SetTerminator(terminator);
    CConnection* raw = connection.get();
    attempt->done = true;
    PostToParent(kConnected, reinterpret_cast<plat::msg::WParam>(raw), static_cast<plat::msg::LParam>(userData),
                 plat::msg::Payload::Of(std::move(connection)));
    gate->Set();
}

// Callers hold lock_ and may use the result only as long as they do, because another thread can
// remove the receiver afterwards.
CConnectionUDP* CNetworkConnectionManager::FindReceiver(int port) {
    for (auto& r : receivers_) {
        if (r->GetReceiverPort() == port) return r.get();
    }
    return nullptr;
}

bool CNetworkConnectionManager::StartUDPReceiver(int port, const char* address) {
    plat::MutexLock lock(lock_);
    if (FindReceiver(port) != nullptr) return false;
    // True means only that the receiver was created; a failed bind shows up later as
    // kReceiveEnded. The receiver copies the allow-list, so a later SetPeerPolicy does not change
    // it.
    receivers_.push_back(
        std::make_unique<CConnectionUDP>(own_.Id(), static_cast<unsigned>(port), address, &policy_.allowList));
    return true;
}

bool CNetworkConnectionManager::RemoveUDPReceiver(int port) {
    std::unique_ptr<CConnectionUDP> gone;
    {
        plat::MutexLock lock(lock_);
        for (auto it = receivers_.begin(); it != receivers_.end(); ++it) {
            if ((*it)->GetReceiverPort() == port) {
                // Taken out of the list under the lock but destroyed on return, so the join in its
                // destructor does not hold up other users of lock_.
                gone = std::move(*it);
                receivers_.erase(it);
                break;
            }
        }
    }
    return gone != nullptr;  // its destructor stops it
}

bool CNetworkConnectionManager::HaveUDPReceived(int port) {
    plat::MutexLock lock(lock_);
    return FindReceiver(port) != nullptr;
}

int CNetworkConnectionManager::GetUDPReceiverCount() {
    plat::MutexLock lock(lock_);
    return static_cast<int>(receivers_.size());
}

bool CNetworkConnectionManager::GetUDPReceiverInfo(int index, unsigned* port, std::string* address) {
    plat::MutexLock lock(lock_);
    if (index < 0 || index >= static_cast<int>(receivers_.size())) return false;
    *port = static_cast<unsigned>(receivers_[index]->GetReceiverPort());
    *address = receivers_[index]->GetIP();
    return true;
}

CNetworkPacket* CNetworkConnectionManager::PopUDPPacket(int port, std::string* address, bool remove) {
    plat::MutexLock lock(lock_);
    CConnectionUDP* r = FindReceiver(port);
    if (r == nullptr) return nullptr;
    // This is the sender of the latest datagram, which may differ from that of the packet popped
    // when several are queued.
    if (address != nullptr) *address = r->GetIP();
    return r->PopPacket(remove);
}

CNetworkPacket* CNetworkConnectionManager::PopUDPPacket(int port, char& address, bool remove) {
    plat::MutexLock lock(lock_);
    CConnectionUDP* r = FindReceiver(port);
    if (r == nullptr) return nullptr;
    const std::string ip = r->GetIP().substr(0, 15);
    std::memcpy(&address, ip.c_str(), ip.size() + 1);
    return r->PopPacket(remove);
}

void CNetworkConnectionManager::RemoveAllUDPListeners() {
    std::vector<std::unique_ptr<CConnectionUDP>> gone;
    {
        plat::MutexLock lock(lock_);
        gone.swap(receivers_);
    }
}

void CNetworkConnectionManager::HandleOwnMessages() {
    plat::msg::Message m;
    while (own_.Get(&m, plat::kInfinite)) {
        if (m.id == kStopOwnThread) return;
        int port = -1;
        {
            plat::MutexLock lock(lock_);
            for (auto& r : receivers_) {
                // The pointer in the message is only compared, never followed, because its
                // receiver may have been destroyed since it was posted.
                if (reinterpret_cast<plat::msg::WParam>(r.get()) == m.wParam) port = r->GetReceiverPort();
            }
        }
        if (port < 0) continue;  // a receiver removed meanwhile
        switch (m.id) {
            case CConnectionUDP::kPacketQueued:
                {
                    plat::MutexLock lock(lock_);
                    listenHost_.clear();
                }
                listenPort_ = 0;
                PostToParent(m.id, static_cast<plat::msg::WParam>(port), 0);
                break;
            case CConnectionUDP::kPacketSent:
            case CConnectionUDP::kSendFailed:
                PostToParent(m.id, static_cast<plat::msg::WParam>(port), 0);
                break;
            case CConnectionUDP::kReceiveEnded:
                // Removed before the parent is told, so that it can start a receiver on the same
                // port at once. Packets still queued in the receiver go with it. lock_ must not be
                // held here, as RemoveUDPReceiver takes it.
                RemoveUDPReceiver(port);
                PostToParent(m.id, static_cast<plat::msg::WParam>(port), 0);
                break;
            default:
                break;
        }
    }
}
