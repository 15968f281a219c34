/*
 * Turns a matching datagram into a broadcast of the TCP port number. The static callback gets its
 * object back through context, compares the datagram with the token and calls SendDiscoveryInfo,
 * which passes the rate limit, finds the port and then broadcasts. The counters are atomic, while
 * the rate limit's own state is guarded by rateLock_.
 */
#include "recorder/network/DiscoveryResponder.h"

#include <chrono>
#include <cstring>

#include "CommonLibrary/CCoreRecorderConfig.h"
#include "CommonLibrary/PointerChecks.h"
#include "platform/fmt/c_format.h"
#include "recorder/network/IRemoteConfigurationHost.h"
#include "recorder/network/UdpSenders.h"

DiscoveryResponder::DiscoveryResponder(IRemoteConfigurationHost* host, const NetworkSettings& settings)
    : IAmLoggable("DiscoveryResponder"),
      host_(host),
      token_(settings.discoveryToken),
      replyPort_(settings.discoveryReplyPort),
      rate_(settings.maxDiscoveryRepliesPerSecond) {}

void DiscoveryResponder::UdpMessageReceived(const char* data, int length, const char*, const char*, int,
                                            void* context) {
    CHECK_POINTER(context);
    auto* self = static_cast<DiscoveryResponder*>(context);
    if (self->IsDiscoveryRequest(data, length)) {
        self->SendDiscoveryInfo();
    } else {
        ++self->ignored_;
    }
}

bool DiscoveryResponder::IsDiscoveryRequest(const char* data, int length) const {
    // The lengths are compared first, so memcmp stays within the datagram; the token plus a
    // terminating zero is one byte too long and does not match.
    return data != nullptr && length == static_cast<int>(token_.size()) &&
           std::memcmp(data, token_.data(), token_.size()) == 0;
}

bool DiscoveryResponder::SendDiscoveryInfo() {
    {
        // Held for the rate check alone, not while the port source or the host is called or the
        // datagram is sent.
        plat::MutexLock lock(rateLock_);
        // A steady clock does not jump when the wall clock is set, so the times in the rate window
        // stay in order.
        const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count();
        if (!rate_.Allow(now)) {
            ++dropped_;
            return false;
        }
    }
    int32_t port = CCoreRecorderConfig::kDefaultConnectionPort;
    if (portSource_) {
        port = portSource_();
        if (port <= 0) {
            ++ignored_;
            Log("CMainFrmVantor::SendDiscoveryInfo, not listening on any TCP port; no reply", LogTypeBasicInfo);
            return false;
        }
    } else {
        host_->WithConfiguration([&](CCoreRecorderConfig* config) { port = config->ConnectionPort; });
    }
    const std::string text = plat::Format("%d", port);
    ++answered_;
    const bool sent = BroadcastUdpDatagram(replyPort_, text.data(), static_cast<int>(text.size()));
    const std::string line = text + "\tDiscovery Message Sent";
    Log(line, LogTypeBasicInfo);
    Log(plat::Format("CMainFrmVantor::SendDiscoveryInfo. Message = '%s'", line.c_str()), LogTypeBasicInfo);
    return sent;
}
