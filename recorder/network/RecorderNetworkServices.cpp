/*
 * Starts, runs and stops the network objects around one message queue, target_. The TCP listener
 * posts accepted sockets and its own failure there, and a single request thread passes each
 * message to server_, then checks whether handling it left a port change to carry out. UDP
 * discovery runs beside this and does not use the queue. The objects hold raw pointers to one
 * another, so the order of construction and of release matters.
 */
#include "recorder/network/RecorderNetworkServices.h"

#include "CommonLibrary/IAmLoggable.h"
#include "platform/fmt/c_format.h"
#include "recorder/network/DiscoveryResponder.h"
#include "recorder/network/NetworkMessages.h"
#include "recorder/network/RemoteConfigurationServer.h"
#include "recorder/network/UDPListener.h"
#include "recorder/network/tcpConnectionListener.h"

namespace {
// Ends the request thread; not a number any network object posts.
constexpr uint32_t kStopRequests = 0x7FFF;
}  // namespace

RecorderNetworkServices::RecorderNetworkServices() = default;

RecorderNetworkServices::~RecorderNetworkServices() { Stop(); }

bool RecorderNetworkServices::Start(IRemoteConfigurationHost* host, const NetworkSettings& settings, int tcpPort,
                                    IAmLoggable* logRoot) {
    if (running_ || host == nullptr) return false;
    // Cleared here so that a Start after an earlier Stop does not begin in the stopping state.
    stopping_ = false;
    settings_ = settings;
    target_ = std::make_unique<plat::msg::QueueTarget>();
    slots_ = std::make_unique<ClientSlots>(settings.maxClients);
    server_ = std::make_unique<RemoteConfigurationServer>(host, settings, target_->Id(), slots_.get());
    listener_ = std::make_unique<tcpConnectionListener>();
    listener_->SetLimits(slots_.get(), settings.reservedDescriptors);
    discovery_ = std::make_unique<DiscoveryResponder>(host, settings);
    tcpConnectionListener* listener = listener_.get();
    // The port is asked for through the listener rather than copied, so the answer follows a later
    // move. The captured pointer stays valid because Stop releases discovery_ before listener_.
    discovery_->SetPortSource([listener] { return listener->ListeningPort(); });
    if (logRoot != nullptr) {
        server_->ShareLogQueue(logRoot);
        listener_->ShareLogQueue(logRoot);
        discovery_->ShareLogQueue(logRoot);
    }
    udp_ = std::make_unique<UDPListener>(discovery_.get());
    // Set before the thread is started because Stop returns at once while running_ is false; the
    // failure path below relies on Stop to release what was built.
    running_ = true;
    if (!requestThread_.Start("netRequests", [this] { RunRequests(); })) {
        Stop();
        return false;
    }
    listener_->StartListeningOn(settings.listenAddress, tcpPort, target_->Id(), netmsg::kClientConnected,
                                netmsg::kListenFailed);
    udp_->Start(settings.discoveryRequestPort, &DiscoveryResponder::UdpMessageReceived, discovery_.get());
    return true;
}

void RecorderNetworkServices::RunRequests() {
    plat::msg::Message message;
    while (target_->Get(&message, plat::kInfinite)) {
        // Both tests are needed: the number alone, without stopping_ set, goes on to
        // HandleMessage, which does not know it and returns false.
        if (message.id == kStopRequests && stopping_.load()) return;
        server_->HandleMessage(message);
        // Frees whatever the handled message still owns now, instead of keeping it through the
        // next, possibly endless, wait.
        message = plat::msg::Message();
        if (const int port = server_->TakePortChange(); port > 0 && !stopping_.load()) MoveListener(port);
    }
}

// Waits on the request thread, so client requests stay queued for up to 5 seconds during a move.
void RecorderNetworkServices::MoveListener(int port) {
    constexpr int kBindWaitMs = 5000;
    const int old = listener_->ListeningPort();
    if (port == old) return;
    // The old accept thread ends first (its end message is no failure), so
    // both ports are never served at once.
    listener_->StopListening();
    listener_->StartListeningOn(settings_.listenAddress, port, target_->Id(), netmsg::kClientConnected,
                                netmsg::kListenFailed);
    if (listener_->WaitForBoundPort(0, kBindWaitMs) == port) {
        server_->Log(plat::Format("Tcp/Ip listener moved from port %d to %d", old, port), LogTypeBasicInfo);
        return;
    }
    server_->LogError(plat::Format("*** ERROR: the Tcp/Ip listener cannot move to port %d; it stays on port %d",
                                   port, old));
    // Ends the attempt on the new port before the old one is reopened. With old at 0 there was no
    // port to go back to, and the listener stays stopped.
    listener_->StopListening();
    if (old > 0)
        listener_->StartListeningOn(settings_.listenAddress, old, target_->Id(), netmsg::kClientConnected,
                                    netmsg::kListenFailed);
}

void RecorderNetworkServices::Stop() {
    if (!running_) return;
    // No new clients or datagrams, then no more requests, then the clients.
    if (listener_) listener_->StopListening();
    if (udp_) udp_->StopAll();
    // Must precede the post: RunRequests ends on kStopRequests only when it already sees stopping_
    // set.
    stopping_ = true;
    if (target_ && requestThread_.Joinable()) {
        plat::msg::PostMessage(target_->Id(), kStopRequests, 0, 0);
        requestThread_.Join();
    }
    // With the request thread joined, no queued message can add a client behind this call.
    if (server_) server_->RemoveAllClients();
    // The UDP listener goes first because it holds discovery_ both as its logger and as its
    // callback context.
    udp_.reset();
    discovery_.reset();
    listener_.reset();
    server_.reset();
    // Messages still queued are dropped, closing any accepted socket they carry.
    target_.reset();
    // Released after the listener and the server, which both hold a raw pointer to it.
    slots_.reset();
    running_ = false;
}

int RecorderNetworkServices::WaitForTcpPort(int timeoutMs) {
    return listener_ ? listener_->WaitForBoundPort(0, timeoutMs) : 0;
}

int RecorderNetworkServices::WaitForDiscoveryPort(int timeoutMs) {
    return udp_ ? udp_->WaitForBoundPort(0, timeoutMs) : 0;
}

int RecorderNetworkServices::GetClientCount() { return server_ ? server_->GetClientCount() : 0; }

int RecorderNetworkServices::GetListeningPort() const { return listener_ ? listener_->ListeningPort() : 0; }

int RecorderNetworkServices::GetRefusedCount() const { return listener_ ? listener_->RefusedCount() : 0; }
