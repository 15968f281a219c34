#pragma once
#include <atomic>
#include <functional>
#include <string>

#include "CommonLibrary/IAmLoggable.h"
#include "platform/sync/mutex.h"
#include "recorder/network/DiscoveryRateLimit.h"
#include "recorder/network/NetworkSettings.h"

class IRemoteConfigurationHost;

// Answers discovery requests: a datagram of exactly the 8 bytes of the
// discovery token gets the recorder's TCP connection port as decimal text
// ("19888", no terminator), broadcast to the reply port on each of this
// machine's networks. Every other datagram is ignored, and replies beyond
// the settings' rate (10 a second) are dropped. With a port source the
// reply is the port it gives (the one really listened on), and no reply
// goes out while it gives 0; without one, the configuration's port.
class DiscoveryResponder : public IAmLoggable {
public:
    DiscoveryResponder(IRemoteConfigurationHost* host, const NetworkSettings& settings);

    // The UDPListener callback; context is the responder.
    static void UdpMessageReceived(const char* data, int length, const char* sender, const char* sender2,
                                   int port, void* context);
    bool IsDiscoveryRequest(const char* data, int length) const;
    // Sends the reply now (rate permitting); true when one went out.
    bool SendDiscoveryInfo();
    // Set before the first datagram; called on the UDP thread.
    void SetPortSource(std::function<int()> source) { portSource_ = std::move(source); }

    int RequestsAnswered() const { return answered_.load(); }
    int RequestsIgnored() const { return ignored_.load(); }
    int RepliesDroppedByRate() const { return dropped_.load(); }

private:
    IRemoteConfigurationHost* host_;
    std::function<int()> portSource_;
    const std::string token_;
    const int replyPort_;
    plat::Mutex rateLock_;
    DiscoveryRateLimit rate_;
    std::atomic<int> answered_{0};
    std::atomic<int> ignored_{0};
    std::atomic<int> dropped_{0};
};
