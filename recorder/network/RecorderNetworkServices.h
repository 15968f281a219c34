#pragma once
#include <atomic>
#include <memory>

#include "platform/messages/queue_target.h"
#include "platform/sync/thread.h"
#include "recorder/network/ClientSlots.h"
#include "recorder/network/NetworkSettings.h"

class IRemoteConfigurationHost;
class IAmLoggable;
class RemoteConfigurationServer;
class tcpConnectionListener;
class UDPListener;
class DiscoveryResponder;

// The recorder's network services as one object the main frame starts and
// stops: the TCP listener on the configured port with its configuration
// clients, and UDP discovery. They run on threads of their own (an accept
// thread, a receive thread per client, a UDP thread, and one thread that
// handles the clients' requests); host is called on the request thread and
// the UDP thread.
//
// Stop (also the destructor) wakes every blocked call and joins every thread
// before anything they use is freed; it returns promptly whatever the peers
// do.
//
// Bounds: at most settings.maxClients configuration clients at once, each
// disconnected when idle or slow (NetworkSettings); descriptors near the
// process's limit are left to the recording. Discovery answers with the port
// really listened on, and a remote write that changes ConnectionPort moves
// the listener there (back to the old port when the new one cannot be
// bound).
class RecorderNetworkServices {
public:
    RecorderNetworkServices();
    ~RecorderNetworkServices();
    RecorderNetworkServices(const RecorderNetworkServices&) = delete;
    RecorderNetworkServices& operator=(const RecorderNetworkServices&) = delete;

    // host must outlive Stop. logRoot (may be null) lends its log queue.
    // False when already started or a thread cannot start; a port that
    // cannot be bound is logged and leaves the other service running.
    bool Start(IRemoteConfigurationHost* host, const NetworkSettings& settings, int tcpPort,
               IAmLoggable* logRoot);
    void Stop();
    bool IsRunning() const { return running_; }

    // The bound TCP port once listening (waits up to timeoutMs), else 0.
    int WaitForTcpPort(int timeoutMs);
    // The bound UDP port once receiving (waits up to timeoutMs), else 0.
    int WaitForDiscoveryPort(int timeoutMs);
    int GetClientCount();
    // The port listened on now, 0 when none.
    int GetListeningPort() const;
    // Connections the listener closed at once (no slot, or no descriptor).
    int GetRefusedCount() const;
    DiscoveryResponder* GetDiscoveryResponder() { return discovery_.get(); }

private:
    void RunRequests();
    // On the request thread, after a remote write changed the port.
    void MoveListener(int port);

    bool running_ = false;
    std::atomic<bool> stopping_{false};
    std::unique_ptr<plat::msg::QueueTarget> target_;
    std::unique_ptr<ClientSlots> slots_;
    NetworkSettings settings_;
    std::unique_ptr<RemoteConfigurationServer> server_;
    std::unique_ptr<tcpConnectionListener> listener_;
    std::unique_ptr<DiscoveryResponder> discovery_;
    std::unique_ptr<UDPListener> udp_;
    plat::Thread requestThread_;
};
