/*
 * Checks how the recorder is found on a network: the request token, the limit on requests, the UDP
 * listener, the broadcast reply and the list of adapters. The first cases feed times and bytes in
 * by hand or use loopback. The rest run in a network namespace, entered before they open a socket,
 * so that interfaces and fixed ports are the test's own. There a token sent to the request port
 * comes back as a broadcast to the reply port carrying the TCP port, which a socket opened
 * beforehand receives.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <string>
#include <vector>

#include "CommonLibrary/CCoreRecorderConfig.h"
#include "platform/net/address.h"
#include "platform/net/socket.h"
#include "platform/net/tests/netns_sandbox.h"
#include "platform/sync/event.h"
#include "recorder/network/DiscoveryRateLimit.h"
#include "recorder/network/DiscoveryResponder.h"
#include "recorder/network/IPAddressInfo.h"
#include "recorder/network/RecorderNetworkServices.h"
#include "recorder/network/UDPListener.h"
#include "recorder/network/UdpSenders.h"
#include "recorder/network/tcpSockets.h"
#include "recorder/network/tests/TestConfigHost.h"

namespace {

constexpr int kWaitMs = 20000;

// A socket that hears the discovery replies (every address, the reply port).
bool ListenForReplies(plat::net::Socket* s, int port) {
    // The options come before Bind because SO_REUSEADDR affects the bind itself. The any address
    // is needed since a socket bound to one interface's address does not get broadcasts.
    return s->Open(plat::net::Socket::Kind::Datagram) && s->SetIntOption(SOL_SOCKET, SO_BROADCAST, 1) &&
           s->SetIntOption(SOL_SOCKET, SO_REUSEADDR, 1) &&
           s->Bind({plat::net::kAnyAddress, static_cast<uint16_t>(port)});
}

bool SendTo(uint16_t port, const std::string& bytes) {
    plat::net::Socket s;
    // True means the system took the whole datagram, not that anyone received it.
    return s.Open(plat::net::Socket::Kind::Datagram) &&
           s.SendTo(bytes.data(), bytes.size(), {plat::net::kLoopbackAddress, port}) ==
               static_cast<ssize_t>(bytes.size());
}

// Allow is given the time in milliseconds, so the case needs no clock. The ten calls at 0 to 90
// fill the window. Refused calls take no place: if those at 500 and 999 counted, the one at 1000
// would find eleven and be refused.
TEST(DiscoveryRateLimitTest, AtMostTenInAnySecond) {
    DiscoveryRateLimit limit(10);
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(limit.Allow(i * 10)) << i;
    EXPECT_FALSE(limit.Allow(500));
    EXPECT_FALSE(limit.Allow(999));
    EXPECT_TRUE(limit.Allow(1000));   // the first has left the window
    // The window holds 10 to 90 and 1000, ten again, and 1005 - 10 is 995. At 1010 the difference
    // is 1000 and a place is free.
    EXPECT_FALSE(limit.Allow(1005));  // the second (at 10 ms) has not
    EXPECT_TRUE(limit.Allow(1010));
}

TEST(DiscoveryResponderTest, OnlyTheExactTokenIsARequest) {
    nettest::TestConfigHost host;
    NetworkSettings settings;
    DiscoveryResponder responder(&host, settings);
    const std::string token = "KELVORAK";
    // Length and case both count. The second entry is nine bytes, the token and a real zero byte,
    // which a comparison as C strings would let through.
    const struct {
        std::string data;
        bool request;
    } cases[] = {{token, true},
                 {token + std::string(1, '\0'), false},
                 {token.substr(0, 7), false},
                 {"KELVORAX", false},
                 {"kelvorak", false},
                 {"", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(responder.IsDiscoveryRequest(c.data.data(), static_cast<int>(c.data.size())), c.request)
            << c.data.size();
    }
    // The token comes from the settings: the responder built from the changed ones knows the new
    // token and no longer the old.
    settings.discoveryToken = "ABCDEFGH";
    DiscoveryResponder other(&host, settings);
    EXPECT_TRUE(other.IsDiscoveryRequest("ABCDEFGH", 8));
    EXPECT_FALSE(other.IsDiscoveryRequest(token.data(), 8));
}

// Written on the listener's thread and read by the test, hence the atomics. The event resets
// itself, so each Wait uses up one arrival.
struct Received {
    std::atomic<int> count{0};
    std::atomic<int> lastLength{0};
    plat::Event arrived{plat::EventReset::Auto};
};

void Record(const char* data, int length, const char* sender, const char* sender2, int, void* context) {
    auto* r = static_cast<Received*>(context);
    EXPECT_STREQ(sender, "127.0.0.1");
    // Compares the pointers, not the text: both sender arguments are the same string.
    EXPECT_EQ(sender, sender2);
    // The callback may read one byte past length and finds a terminator there.
    EXPECT_EQ(data[length], '\0');
    r->lastLength = length;
    ++r->count;
    r->arrived.Set();
}

TEST(UDPListenerTest, LongDatagramsAreCutAndReceivingGoesOnUntilStopped) {
    // Declared before the listener, so it outlives the thread that writes to it.
    Received received;
    UDPListener listener;
    ASSERT_TRUE(listener.Start(0, &Record, &received));
    const int port = listener.WaitForBoundPort(0, kWaitMs);
    ASSERT_GT(port, 0);
    // Longer than kMaxDatagram. The rest is discarded, not delivered as a second datagram, as the
    // final count of 2 shows.
    ASSERT_TRUE(SendTo(static_cast<uint16_t>(port), std::string(20000, 'x')));
    ASSERT_TRUE(received.arrived.Wait(kWaitMs));
    EXPECT_EQ(received.lastLength.load(), UDPListener::kMaxDatagram);
    ASSERT_TRUE(SendTo(static_cast<uint16_t>(port), "after"));
    ASSERT_TRUE(received.arrived.Wait(kWaitMs));
    EXPECT_EQ(received.lastLength.load(), 5);
    listener.StopAll();  // wakes the blocked receive and joins
    // Read after the join, when no callback can change it any more.
    EXPECT_EQ(received.count.load(), 2);
}

// In a network namespace of the test's own: one network with a broadcast
// address, loopback, and the recorder's real ports.
class DiscoveryNetnsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        // Where the namespace cannot be entered the case is skipped, and its body does not run.
        if (!sandbox_.Enter(&why)) GTEST_SKIP() << why;
        ASSERT_TRUE(sandbox_.AddVeth("d1", "10.9.0.1/24"));
    }
    nettest::NetnsSandbox sandbox_;
};

TEST_F(DiscoveryNetnsTest, TheTokenIsAnsweredWithThePortOnEveryNetworkAndOtherDatagramsAreIgnored) {
    nettest::TestConfigHost host;
    // Set so that a reply taken from the configuration would differ from the port really listened
    // on.
    host.WithConfiguration([](CCoreRecorderConfig* c) { c->ConnectionPort = 19888; });
    plat::net::Socket replies;
    // Open before the token is sent, since a datagram that finds no socket is lost.
    ASSERT_TRUE(ListenForReplies(&replies, NetworkSettings::kDiscoveryReplyPort));
    replies.SetReceiveTimeout(kWaitMs);

    NetworkSettings settings;
    settings.listenAddress = "127.0.0.1";
    RecorderNetworkServices services;
    ASSERT_TRUE(services.Start(&host, settings, 0, nullptr));
    // For the same reason the requests wait until the discovery port is bound.
    ASSERT_EQ(services.WaitForDiscoveryPort(kWaitMs), NetworkSettings::kDiscoveryRequestPort);

    const uint16_t request = NetworkSettings::kDiscoveryRequestPort;
    for (const std::string& other : {std::string("KELVORAK") + '\0', std::string("KELVORA"), std::string("KELVORAX"),
                                     std::string("hello there")}) {
        ASSERT_TRUE(SendTo(request, other));
    }
    ASSERT_TRUE(SendTo(request, "KELVORAK"));

    char buffer[64] = {};
    plat::net::Endpoint from;
    const ssize_t n = replies.RecvFrom(buffer, sizeof buffer, &from);
    // The port really listened on, not the configuration's.
    const int listening = services.WaitForTcpPort(kWaitMs);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), std::to_string(listening));
    // The request came over loopback, but the reply leaves from the network's own address.
    EXPECT_EQ(plat::net::FormatIPv4(from.address), "10.9.0.1");
    // Datagrams are handled one at a time in arrival order: the four before
    // the token were ignored by the time it was answered.
    DiscoveryResponder* responder = services.GetDiscoveryResponder();
    EXPECT_EQ(responder->RequestsIgnored(), 4);
    EXPECT_EQ(responder->RequestsAnswered(), 1);
    services.Stop();
}

TEST_F(DiscoveryNetnsTest, OneReplyPerDistinctNetworkAndNoneOverLoopbackOrDownInterfaces) {
    ASSERT_TRUE(sandbox_.AddVeth("d2", "10.20.0.1/16"));
    ASSERT_TRUE(sandbox_.AddVeth("d3", "10.9.0.7/24"));  // the same network as d1
    ASSERT_TRUE(sandbox_.AddVeth("d4", "10.30.0.1/24"));
    // Taken down after it got its address, so having an address is not enough for a reply.
    ASSERT_TRUE(sandbox_.Ip({"link", "set", "d4a", "down"}));
    plat::net::Socket replies;
    ASSERT_TRUE(ListenForReplies(&replies, 11111));
    replies.SetReceiveTimeout(kWaitMs);

    int sent = 0;
    EXPECT_TRUE(BroadcastUdpDatagram(11111, "19888", 5, &sent));
    EXPECT_EQ(sent, 2);
    std::vector<std::string> sources;
    for (int i = 0; i < 2; ++i) {
        char b[16];
        plat::net::Endpoint from;
        ASSERT_EQ(replies.RecvFrom(b, sizeof b, &from), 5);
        sources.push_back(plat::net::FormatIPv4(from.address));
    }
    // The order of arrival is not fixed. As text "10.20" sorts before "10.9", because '2' is less
    // than '9'.
    std::sort(sources.begin(), sources.end());
    EXPECT_EQ(sources[0], "10.20.0.1");
    // Either d1 or d3 may have sent for their network, so the last number is left open.
    EXPECT_EQ(sources[1].rfind("10.9.0.", 0), 0u);
}

TEST_F(DiscoveryNetnsTest, AdapterListHoldsInterfacesWithAGateway) {
    ASSERT_TRUE(sandbox_.AddVeth("g2", "10.40.0.5/24"));
    // The default route gives g2a its gateway. d1 from SetUp has none, so the list holds one
    // entry.
    ASSERT_TRUE(sandbox_.Ip({"route", "add", "default", "via", "10.40.0.1", "dev", "g2a"}));
    tcpSocketsEx sockets;
    EXPECT_TRUE(sockets.InitSockets());
    std::vector<IPAddressInfo*> adapters;
    EXPECT_EQ(sockets.GetAdapters(&adapters), 0);
    ASSERT_EQ(adapters.size(), 1u);
    EXPECT_TRUE(adapters[0]->IsEqual(IPAddressInfo("g2a", "10.40.0.5", "10.40.0.1", "255.255.255.0")));
    // The caller owns the entries.
    for (IPAddressInfo* a : adapters) delete a;
    // Loopback counts as local without being in the list.
    EXPECT_TRUE(sockets.IsLocalAddress("127.0.0.1"));
    EXPECT_TRUE(sockets.IsLocalAddress("10.40.0.5"));
    EXPECT_FALSE(sockets.IsLocalAddress("10.9.0.1"));  // no gateway
    std::string local;
    sockets.GetLocalIP(&local);
    EXPECT_EQ(local, "10.40.0.5");
}

}  // namespace
