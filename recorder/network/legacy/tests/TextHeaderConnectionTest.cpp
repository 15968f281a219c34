/*
 * Sends text-header packets over real TCP and UDP sockets and checks what comes out of the
 * receiving objects. For TCP the manager accepts a peer and hands the connection to the test,
 * whose receive thread then assembles packets, queues them or calls a callback, and posts to the
 * parent queue. For UDP each datagram has to hold a whole packet. A packet is popped after its
 * notice has arrived, because the notice is what tells the test that it is queued.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/messages/queue_target.h"
#include "recorder/network/legacy/CConnection.h"
#include "recorder/network/legacy/CConnectionUDP.h"
#include "recorder/network/legacy/CNetworkConnectionManager.h"
#include "recorder/network/legacy/tests/LegacyTestSupport.h"

namespace {

constexpr int kWaitMs = 20000;
const std::string kEnd("\n\x1B\n");

// Length and number are passed as text so that a case can write values no proper sender would,
// such as "-5".
std::string Header(const std::string& length, const std::string& number, const std::string& extra,
                   const std::string& ending) {
    return "\x0F\t" + length + "\n\x10\t" + number + "\n" + extra + ending;
}

// Another process connects and sends chunks; the manager hands over the
// accepted connection, whose first message is returned.
struct TcpExchange {
    // Members are destroyed in reverse order, so the queue outlives the manager and the connection
    // that post to it.
    plat::msg::QueueTarget parent;
    std::unique_ptr<CNetworkConnectionManager> manager = std::make_unique<CNetworkConnectionManager>(parent.Id());
    std::unique_ptr<CConnection> connection;
    plat::proc::ChildProcess peer;

    bool Run(const std::string& mode, const std::vector<std::string>& chunks, plat::msg::Message* first) {
        manager->ListenForConnections(0, "");
        const int port = manager->WaitForListenPort(kWaitMs);
        EXPECT_GT(port, 0);
        EXPECT_TRUE(legacytest::StartPeer(&peer, mode, port, chunks));
        plat::msg::Message accepted;
        EXPECT_TRUE(parent.Get(&accepted, kWaitMs));
        EXPECT_EQ(accepted.id, CNetworkConnectionManager::kAccepted) << manager->GetLastError();
        // Stops before the cast below, which is valid just for the payload of an accepted notice.
        if (accepted.id != CNetworkConnectionManager::kAccepted) return false;
        connection.reset(static_cast<CConnection*>(accepted.payload.Release()));
        return parent.Get(first, kWaitMs);
    }
    ~TcpExchange() {
        // Closing has to come before the wait, or a peer that stays until the connection ends
        // would use up the whole waiting time.
        if (connection) connection->CloseConnection();  // the peer then sees the end
        peer.Wait(kWaitMs);
    }
};

TEST(TextHeaderTcpTest, PacketsArriveWholeWhateverTheReadsTheyAreSplitInto) {
    // The second case is the first one's bytes cut inside the number line and again inside the
    // terminator, so the search for the end has to span reads. In the third, 9 bytes are
    // announced, 3 come with the header and 6 follow in two chunks. The last ends in "\nE\n" and
    // keeps "E" as its last extra line, where the usual terminator leaves an empty one.
    const struct {
        const char* name;
        std::vector<std::string> chunks;
        int number;
        std::string payload;
        std::vector<std::string> extra;
    } cases[] = {
        {"in one piece", {Header("5", "7", "A\tB\n", kEnd) + "hello"}, 7, "hello", {"A\tB", ""}},
        {"header split inside a line", {"\x0F\t5\n\x10\t", "7\nA\tB\n\n\x1B", "\nhello"}, 7, "hello", {"A\tB", ""}},
        {"payload in three reads", {Header("9", "3", "", kEnd) + "abc", "def", "ghi"}, 3, "abcdefghi", {""}},
        {"the commander's ending", {Header("0", "-1", "R\tOK", "\nE\n")}, -1, "", {"R\tOK", "E"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TcpExchange x;
        plat::msg::Message m;
        ASSERT_TRUE(x.Run("tcp", c.chunks, &m));
        ASSERT_EQ(m.id, CConnection::kPacketQueued) << x.connection->GetLastError();
        // The notice names its connection by address, so a parent with several knows which one to
        // pop from.
        EXPECT_EQ(m.wParam, reinterpret_cast<plat::msg::WParam>(x.connection.get()));
        std::unique_ptr<CNetworkPacket> p(x.connection->PopPacket(true));
        ASSERT_TRUE(p);
        EXPECT_EQ(p->number, c.number);
        EXPECT_EQ(std::string(p->payload.begin(), p->payload.end()), c.payload);
        EXPECT_EQ(p->extraLines, c.extra);
    }
}

TEST(TextHeaderTcpTest, HeadersThatLieOrNeverEndCloseTheConnectionWithTheReason) {
    // The first header announces 10 bytes and 3 arrive, so 10 - 3 = 7 remain when the peer closes.
    // The negative and the huge length are refused from the header alone, before any payload is
    // awaited. The last two cases give the same error, one after 2 x 60000 bytes without a
    // terminator, the other after a header cut short.
    const struct {
        const char* name;
        std::vector<std::string> chunks;
        const char* error;
    } cases[] = {
        {"length longer than what comes", {Header("10", "1", "", kEnd) + "abc"},
         "Socket connection failed during payload receive. Receive = 0. Remaining length:7"},
        {"negative length", {Header("-5", "1", "", kEnd)}, "Bad header"},
        {"huge length", {Header("2147483647", "1", "", kEnd)}, "Bad header"},
        {"no end of header", {std::string(60000, 'h'), std::string(60000, 'h')}, "No end of header found!"},
        {"peer gone before the header ended", {"\x0F\t5\n"}, "No end of header found!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TcpExchange x;
        plat::msg::Message m;
        // The peer has to close after sending here; with an open connection the receiver would go
        // on waiting for the bytes that are missing.
        ASSERT_TRUE(x.Run("tcp-close", c.chunks, &m));
        EXPECT_EQ(m.id, CConnection::kConnectionEnded);
        EXPECT_NE(x.connection->GetLastError().find(c.error), std::string::npos) << x.connection->GetLastError();
        EXPECT_EQ(x.connection->GetPacketCount(), 0);
        // Checked without waiting, so the receive thread has to count as ended before the notice
        // is posted.
        EXPECT_FALSE(x.connection->IsReceiveThreadRunning());
    }
}

TEST(TextHeaderTcpTest, CallbacksTakeTheirNumbersAndSendPutsThePacketOnTheWire) {
    TcpExchange x;
    x.manager->ListenForConnections(0, "");
    const int port = x.manager->WaitForListenPort(kWaitMs);
    ASSERT_GT(port, 0);
    // This process is the peer here: a plain socket.
    plat::net::Socket peer;
    ASSERT_TRUE(peer.Open(plat::net::Socket::Kind::Stream));
    ASSERT_TRUE(peer.Connect({plat::net::kLoopbackAddress, static_cast<uint16_t>(port)}, kWaitMs));
    plat::msg::Message accepted;
    ASSERT_TRUE(x.parent.Get(&accepted, kWaitMs));
    x.connection.reset(static_cast<CConnection*>(accepted.payload.Release()));
    EXPECT_EQ(x.connection->GetIP(), "127.0.0.1");
    EXPECT_EQ(x.connection->GetNegotiatedPort(), 0);  // the port asked for

    // Atomic because the callback runs on the connection's receive thread while the test reads the
    // count on its own.
    std::atomic<int> called{0};
    // The counter's address travels as the user value, which needs an unsigned long as wide as a
    // pointer, as on 64-bit Linux.
    x.connection->SetCallback([](CNetworkPacket* p, unsigned long user, CConnection*) {
        EXPECT_EQ(p->number, 42);
        ++*reinterpret_cast<std::atomic<int>*>(user);
    }, 42, reinterpret_cast<unsigned long>(&called));
    // The packet for the callback goes first. Packets are handled in order, so once the notice for
    // number 0 arrives the callback has already run, and the count can be read without waiting.
    const std::string two = Header("0", "42", "", kEnd) + Header("0", "0", "", kEnd);
    ASSERT_EQ(peer.Send(two.data(), two.size()), static_cast<ssize_t>(two.size()));
    plat::msg::Message m;
    ASSERT_TRUE(x.parent.Get(&m, kWaitMs));  // only the packet numbered 0 is queued
    EXPECT_EQ(m.id, CConnection::kPacketQueued);
    EXPECT_EQ(called.load(), 1);
    EXPECT_EQ(x.connection->GetPacketCount(), 1);

    // Two header lines of 4 bytes, 4 bytes of extra text and the 3-byte terminator make 15; a null
    // payload of length 0 adds nothing.
    ASSERT_EQ(x.connection->Send("T\tX\n", 5, nullptr, 0), 15);
    char buffer[64] = {};
    peer.SetReceiveTimeout(kWaitMs);
    size_t got = 0;
    // TCP may deliver the 15 bytes in pieces, so reading goes on until all are there.
    while (got < 15) {
        const ssize_t n = peer.Recv(buffer + got, sizeof buffer - got);
        ASSERT_GT(n, 0);
        got += static_cast<size_t>(n);
    }
    EXPECT_EQ(std::string(buffer, got), std::string("\x0F\t0\n\x10\t5\nT\tX\n\n\x1B\n"));
    // After CloseConnection nothing more is posted.
    x.connection->CloseConnection();
    EXPECT_EQ(x.connection->GetLastError(), "Connection Closed by Parent Application.");
    EXPECT_EQ(x.connection->Send("x", 1, nullptr, 0), -1);
    // The empty queue also shows that neither the Send that worked nor the one refused after
    // closing posted a notice.
    EXPECT_FALSE(x.parent.Get(&m, 0));
}

TEST(TextHeaderUdpTest, DatagramsAreSizedByWhatArrivedAndDamagedOnesAreDropped) {
    plat::msg::QueueTarget parent;
    CConnectionUDP receiver(parent.Id(), 0, "127.0.0.1");
    ASSERT_TRUE(receiver.StartReceiver(0));
    const int port = receiver.WaitForBoundPort(kWaitMs);
    ASSERT_GT(port, 0);
    plat::proc::ChildProcess peer;
    // The first header claims 100 bytes but 5 follow, and the datagram's real size wins. A
    // negative length is still refused, although the real size would be known there too.
    ASSERT_TRUE(legacytest::StartPeer(&peer, "udp", port,
                                      {Header("100", "4", "K\tV\n", kEnd) + "hello",  // the length lies
                                       "no terminator here",                          // dropped
                                       Header("-3", "4", "", kEnd) + "x",             // dropped
                                       Header("2", "9", "", kEnd) + "ok"}));
    ASSERT_TRUE(peer.Wait(kWaitMs));
    plat::msg::Message m;
    // Exactly the two good datagrams are expected to give notices; the dropped ones between them
    // post nothing that would appear here.
    ASSERT_TRUE(parent.Get(&m, kWaitMs));
    EXPECT_EQ(m.id, CConnectionUDP::kPacketQueued);
    ASSERT_TRUE(parent.Get(&m, kWaitMs));
    EXPECT_EQ(m.id, CConnectionUDP::kPacketQueued);
    std::unique_ptr<CNetworkPacket> first(receiver.PopPacket(true));
    std::unique_ptr<CNetworkPacket> last(receiver.PopPacket(true));
    ASSERT_TRUE(first && last);
    EXPECT_EQ(first->payloadLength, 5);
    EXPECT_EQ(std::string(first->payload.begin(), first->payload.end()), "hello");
    EXPECT_EQ(first->extraLines, (std::vector<std::string>{"K\tV", ""}));
    EXPECT_EQ(last->number, 9);
    EXPECT_EQ(std::string(last->payload.begin(), last->payload.end()), "ok");
    EXPECT_EQ(receiver.GetIP(), "127.0.0.1");
}

TEST(TextHeaderUdpTest, SendToDeliversOneDatagramAndRefusesOneTooLarge) {
    plat::msg::QueueTarget parent;
    CConnectionUDP receiver(parent.Id(), 0, "127.0.0.1");
    ASSERT_TRUE(receiver.StartReceiver(0));
    const int port = receiver.WaitForBoundPort(kWaitMs);
    CConnectionUDP sender(parent.Id(), 0, nullptr);
    // More than one UDP datagram can carry: over IPv4 the limit is 65507 bytes of data.
    const std::string big(70000, 'b');
    EXPECT_EQ(sender.SendTo("127.0.0.1", port, "", 1, big.data(), static_cast<int>(big.size())), -1);
    plat::msg::Message m;
    // The failure is reported twice, by the -1 returned and by a notice that names the sending
    // object. It is taken off the queue here so that it does not mix with the notices of the next
    // send.
    ASSERT_TRUE(parent.Get(&m, kWaitMs));
    EXPECT_EQ(m.id, CConnectionUDP::kSendFailed);
    EXPECT_EQ(m.wParam, reinterpret_cast<plat::msg::WParam>(&sender));
    EXPECT_GT(sender.SendTo("127.0.0.1", port, "S\t1\n", 2, "pay", 3), 0);
    // The sender's notice and the receiver's come from two threads.
    std::vector<uint32_t> ids;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(parent.Get(&m, kWaitMs));
        ids.push_back(m.id);
    }
    std::sort(ids.begin(), ids.end());
    // Sorting removes the arrival order, so this list has to be in ascending order of the message
    // values, with kPacketQueued the smaller.
    EXPECT_EQ(ids, (std::vector<uint32_t>{CConnectionUDP::kPacketQueued, CConnectionUDP::kPacketSent}));
    // Popped after both notices are in, so the packet is certain to be queued by now.
    std::unique_ptr<CNetworkPacket> p(receiver.PopPacket(true));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->number, 2);
    EXPECT_EQ(std::string(p->payload.begin(), p->payload.end()), "pay");
}

}  // namespace
