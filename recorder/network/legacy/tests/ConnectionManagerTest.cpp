/*
 * Drives the connection manager through its public calls and checks what it posts to a parent
 * message queue. Connecting, listening and UDP receiving run on other threads, so results arrive
 * as messages, and the tests wait for a message before they look at state. Connections arrive as
 * message payloads that the test must take over and close. The address and allow-list tests run in
 * a network sandbox with an extra local address, and are skipped where it cannot be set up.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/messages/queue_target.h"
#include "platform/net/address.h"
#include "platform/net/socket.h"
#include "platform/net/tests/netns_sandbox.h"
#include "recorder/network/legacy/CConnection.h"
#include "recorder/network/legacy/CNetworkConnectionManager.h"
#include "recorder/network/legacy/PeerPolicy.h"

namespace {

// An upper bound for slow machines; a wait ends as soon as its message arrives.
constexpr int kWaitMs = 20000;

TEST(CNetworkConnectionManagerTest, ABadPortFailsTheConnectWithItsUserData) {
    plat::msg::QueueTarget parent;
    CNetworkConnectionManager manager(parent.Id());
    // Ports end at 65535. The refusal comes as a message, with the caller's 77 in lParam to tell
    // which connect it belongs to.
    manager.Connect("127.0.0.1", 70000, 77);
    plat::msg::Message m;
    ASSERT_TRUE(parent.Get(&m, kWaitMs));
    EXPECT_EQ(m.id, CNetworkConnectionManager::kConnectFailed);
    EXPECT_EQ(m.lParam, 77);
    EXPECT_EQ(manager.GetLastError(), "CNetworkConnectionManager::Connect() Bad connection port: 70000");
}

TEST(CNetworkConnectionManagerTest, OneUdpReceiverPerPort) {
    plat::msg::QueueTarget parent;
    CNetworkConnectionManager manager(parent.Id());
    ASSERT_TRUE(manager.StartUDPReceiver(0, "127.0.0.1"));
    // Receivers are told apart by the port asked for, so a second request for 0 is refused
    // although the system could pick another free port.
    EXPECT_FALSE(manager.StartUDPReceiver(0, "127.0.0.1"));
    EXPECT_EQ(manager.GetUDPReceiverCount(), 1);
    EXPECT_TRUE(manager.HaveUDPReceived(0));
    // Starts at 1 so that the 0 read back below proves the call wrote it.
    unsigned port = 1;
    std::string address;
    ASSERT_TRUE(manager.GetUDPReceiverInfo(0, &port, &address));
    EXPECT_EQ(port, 0u);
    EXPECT_EQ(address, "127.0.0.1");
    EXPECT_FALSE(manager.GetUDPReceiverInfo(1, &port, &address));
    // The 16-character buffer form: untouched for a port without a receiver.
    char buffer[16];
    // Filled with a marker because both pops below return null; just the buffer shows whether a
    // receiver was found for the port.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(manager.PopUDPPacket(9999, buffer[0], true), nullptr);
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_EQ(manager.PopUDPPacket(0, buffer[0], false), nullptr);  // nothing received yet
    // The address is written even when no packet is waiting. The longest IPv4 text has 15
    // characters, so 16 bytes hold it with its terminator.
    EXPECT_STREQ(buffer, "127.0.0.1");
    EXPECT_TRUE(manager.RemoveUDPReceiver(0));
    EXPECT_FALSE(manager.RemoveUDPReceiver(0));
}

TEST(CNetworkConnectionManagerTest, AFailedReceiverIsGoneBeforeTheParentHearsOfIt) {
    plat::msg::QueueTarget parent;
    CNetworkConnectionManager manager(parent.Id());
    // Starting succeeds even with an address that cannot be bound, because binding happens later
    // on the receiver's own thread; the failure follows as a message carrying the port.
    ASSERT_TRUE(manager.StartUDPReceiver(5555, "not an address"));  // cannot bind
    plat::msg::Message m;
    ASSERT_TRUE(parent.Get(&m, kWaitMs));
    EXPECT_EQ(m.id, CConnectionUDP::kReceiveEnded);
    EXPECT_EQ(m.wParam, 5555u);
    // Read without waiting, so the manager has to drop the receiver before it posts. A parent
    // reacting to the message can then start the same port again without being refused as a
    // duplicate.
    EXPECT_EQ(manager.GetUDPReceiverCount(), 0);
}

TEST(CNetworkConnectionManagerTest, ListensOnLoopbackUnlessGivenAnAddress) {
    nettest::NetnsSandbox sandbox;
    std::string why;
    if (!sandbox.Enter(&why)) GTEST_SKIP() << why;
    ASSERT_TRUE(sandbox.AddVeth("m1", "10.9.1.1/24"));
    // A bare TCP connect tells whether something listens at that address; it does not show whether
    // the manager then keeps the peer.
    auto reachable = [](const char* host, int port) {
        plat::net::Socket s;
        uint32_t address = 0;
        return s.Open(plat::net::Socket::Kind::Stream) && plat::net::ParseIPv4(host, &address) &&
               s.Connect({address, static_cast<uint16_t>(port)}, 2000);
    };
    plat::msg::QueueTarget parent;
    {
        CNetworkConnectionManager manager(parent.Id());
        // Port 0 lets the system choose, so the real port has to be asked for afterwards. An empty
        // address means loopback, not every interface.
        manager.ListenForConnections(0, "");
        const int port = manager.WaitForListenPort(kWaitMs);
        ASSERT_GT(port, 0);
        EXPECT_TRUE(reachable("127.0.0.1", port));
        EXPECT_FALSE(reachable("10.9.1.1", port));
    }
    {
        CNetworkConnectionManager manager(parent.Id());
        // A given address replaces loopback instead of adding to it, as the second check below
        // shows.
        manager.ListenForConnections(0, "10.9.1.1");
        const int port = manager.WaitForListenPort(kWaitMs);
        ASSERT_GT(port, 0);
        EXPECT_TRUE(reachable("10.9.1.1", port));
        EXPECT_FALSE(reachable("127.0.0.1", port));
    }
    CNetworkConnectionManager bad(parent.Id());
    bad.ListenForConnections(0, "not an address");
    // A listener that cannot start gives port 0, and the reason is left in GetLastError.
    EXPECT_EQ(bad.WaitForListenPort(kWaitMs), 0);
    EXPECT_NE(bad.GetLastError().find("Not an IPv4 address"), std::string::npos);
}

TEST(CNetworkConnectionManagerTest, OnlyPeersOnTheAllowListAreAcceptedOrHeard) {
    nettest::NetnsSandbox sandbox;
    std::string why;
    if (!sandbox.Enter(&why)) GTEST_SKIP() << why;
    ASSERT_TRUE(sandbox.AddVeth("p1", "10.9.2.1/24"));
    uint32_t other = 0;
    ASSERT_TRUE(plat::net::ParseIPv4("10.9.2.1", &other));
    plat::msg::QueueTarget parent;
    CNetworkConnectionManager manager(parent.Id());
    EXPECT_EQ(manager.GetPeerPolicy().allowList, std::vector<uint32_t>{plat::net::kLoopbackAddress});
    PeerPolicy policy;
    // The new list replaces the default one, so loopback is no longer allowed. It is set before
    // listening starts, so it covers the first peer.
    policy.allowList = {other};
    manager.SetPeerPolicy(policy);
    manager.ListenForConnections(0, "127.0.0.1");
    const int port = manager.WaitForListenPort(kWaitMs);
    ASSERT_GT(port, 0);

    // From loopback, which is not on the list: closed at once, never handed
    // to the parent; then the allowed address (a local one) gets through.
    auto connectFrom = [&](uint32_t source, plat::net::Socket* s) {
        return s->Open(plat::net::Socket::Kind::Stream) && s->Bind({source, 0}) &&
               s->Connect({plat::net::kLoopbackAddress, static_cast<uint16_t>(port)}, kWaitMs);
    };
    plat::net::Socket refused;
    // The connect itself succeeds, because the system completes the TCP handshake before the
    // manager can look at the peer's address. The refusal shows up in the read below, as an end of
    // stream or an error.
    ASSERT_TRUE(connectFrom(plat::net::kLoopbackAddress, &refused));
    char c;
    refused.SetReceiveTimeout(kWaitMs);
    EXPECT_LE(refused.Recv(&c, 1), 0);
    // Read straight after the close was seen, so the reason has to be recorded before the socket
    // is closed.
    EXPECT_NE(manager.GetLastError().find("not on the allow-list"), std::string::npos);
    plat::net::Socket allowed;
    ASSERT_TRUE(connectFrom(other, &allowed));
    plat::msg::Message m;
    // The first message in the queue has to be the allowed peer's; a notice for the refused one
    // would have come earlier and carried the wrong address.
    ASSERT_TRUE(parent.Get(&m, kWaitMs));
    ASSERT_EQ(m.id, CNetworkConnectionManager::kAccepted);
    // Release hands the connection over to the test, which from here on has to close and delete
    // it.
    std::unique_ptr<CConnection> connection(static_cast<CConnection*>(m.payload.Release()));
    EXPECT_EQ(connection->GetIP(), "10.9.2.1");

    // Datagrams: those from loopback are dropped, those from the allowed
    // address taken. Each round sends one of each until the receiver (bound
    // on its own thread) has taken one.
    constexpr int kUdpPort = 47001;  // the namespace has no other user
    ASSERT_TRUE(manager.StartUDPReceiver(kUdpPort, "127.0.0.1"));
    plat::net::Socket fromLoopback, fromOther;
    ASSERT_TRUE(fromLoopback.Open(plat::net::Socket::Kind::Datagram));
    ASSERT_TRUE(fromOther.Open(plat::net::Socket::Kind::Datagram) && fromOther.Bind({other, 0}));
    auto send = [&](plat::net::Socket& s, const std::string& text) {
        CNetworkPacket packet(CNetworkPacket::DefaultTerminator(), "", 5, static_cast<int>(text.size()), text.data());
        s.SendTo(packet.GetCompletePacket(), static_cast<size_t>(packet.completeLength),
                 {plat::net::kLoopbackAddress, kUdpPort});
    };
    bool heard = false;
    // Datagrams sent before the receiver is bound are lost, hence the repeats. The inner loop runs
    // until the queue has been quiet for 200 ms, so 100 rounds allow at least 20 seconds.
    for (int round = 0; round < 100 && !heard; ++round) {
        send(fromLoopback, "dropped");
        send(fromOther, "taken");
        while (parent.Get(&m, 200)) {
            if (m.id == CConnectionUDP::kPacketQueued && m.wParam == kUdpPort) heard = true;
        }
    }
    ASSERT_TRUE(heard);
    int taken = 0;
    std::string address;
    // Emptying the queue checks each packet taken, so a single "dropped" among them fails the
    // test. Several may wait, since one round can deliver more than the packet that ended the
    // loop.
    while (CNetworkPacket* p = manager.PopUDPPacket(kUdpPort, &address, true)) {
        std::unique_ptr<CNetworkPacket> owned(p);
        EXPECT_EQ(std::string(p->payload.begin(), p->payload.end()), "taken");
        ++taken;
    }
    EXPECT_GE(taken, 1);
    EXPECT_EQ(address, "10.9.2.1");
    connection->CloseConnection();
}

TEST(CNetworkConnectionManagerTest, ConnectsAndShutsDownWithConnectionsOpenWithoutAHang) {
    // Declared before the connections and the manager so that it outlives them and stays a valid
    // target while they shut down.
    plat::msg::QueueTarget parent;
    std::vector<std::unique_ptr<CConnection>> connections;
    auto manager = std::make_unique<CNetworkConnectionManager>(parent.Id());
    manager->SetConnectionTerminator("\r\n\r\n");
    manager->ListenForConnections(0, "");
    const int port = manager->WaitForListenPort(kWaitMs);
    ASSERT_GT(port, 0);
    ASSERT_TRUE(manager->IsListenThreadRunning());
    // The manager connects to its own listener three times: each gives an
    // accepted and a connected end.
    for (int i = 1; i <= 3; ++i) {
        manager->Connect("127.0.0.1", port, static_cast<unsigned long>(i));
        bool connected = false, accepted = false;
        // The two notices can come in either order, so the loop runs until both were seen. Each
        // carries its own connection object: three rounds leave 3 x 2 = 6 in the vector.
        while (!(connected && accepted)) {
            plat::msg::Message m;
            ASSERT_TRUE(parent.Get(&m, kWaitMs));
            ASSERT_TRUE(m.id == CNetworkConnectionManager::kConnected || m.id == CNetworkConnectionManager::kAccepted)
                << m.id;
            if (m.id == CNetworkConnectionManager::kConnected) {
                EXPECT_EQ(m.lParam, i);
                connected = true;
            } else {
                accepted = true;
            }
            connections.emplace_back(static_cast<CConnection*>(m.payload.Release()));
        }
    }
    ASSERT_TRUE(manager->StartUDPReceiver(0, "127.0.0.1"));
    // One connect still running: to an address that never answers is not
    // reachable from a test, so a second to the same place is ignored.
    manager->Connect("127.0.0.1", port, 9);
    manager->Connect("127.0.0.1", port, 9);
    // The test still owns six open connections here, so the manager has to finish without waiting
    // for them to close.
    manager.reset();  // wakes and joins the listener, the connects and the receiver
    // What the manager still posted went with it or waits here; take every
    // connection so they close below.
    plat::msg::Message m;
    // No waiting is needed, since the manager's threads have been joined. Messages without a
    // payload, such as a receiver's notice, hold nothing to free.
    while (parent.Get(&m, 0)) {
        if (m.payload) connections.emplace_back(static_cast<CConnection*>(m.payload.Release()));
    }
    for (auto& c : connections) c->CloseConnection();
    connections.clear();
}

}  // namespace
