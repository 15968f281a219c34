/*
 * Checks over real loopback sockets how the connection classes turn a peer's bytes, and its end,
 * into packets and messages, and how the listener hands over accepted sockets. Most cases build a
 * Pair, give its accepted end to a connection and write framed bytes from the client end. The
 * connection posts data, error or closed ids to a QueueTarget, while the packets wait in the
 * connection until PopPacket. Messages are therefore also the synchronisation: a case takes the
 * message first and looks at the connection's state afterwards.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <memory>
#include <string>

#include "platform/messages/queue_target.h"
#include "platform/net/address.h"
#include "platform/sync/event.h"
#include "recorder/network/tcpConnectionKelvorak.h"
#include "recorder/network/tcpConnectionListener.h"
#include "recorder/network/tests/PacketClient.h"

namespace {

// Distinct ids, so that m.id alone tells which event came. Connections get the first three,
// listeners the last two.
constexpr uint32_t kData = 100, kError = 101, kClosed = 102, kAccepted = 103, kFailed = 104;
// The longest a wait may take, not a delay: a wait returns as soon as its event comes. Where a
// case wants to see an empty queue it passes 0 instead.
constexpr int kWaitMs = 20000;

// A connected pair over loopback: the test's end and the accepted end.
struct Pair {
    plat::net::Socket listener;
    plat::net::Socket client;
    // On the heap because a connection takes it over by move. Make calls through it and so must
    // run before it is moved away.
    std::unique_ptr<plat::net::Socket> accepted = std::make_unique<plat::net::Socket>();

    // Port 0 lets the system choose; LocalEndpoint then overwrites local with the real port, which
    // Connect needs. One thread is enough, since the system completes the handshake for a
    // listening socket before Accept is called.
    bool Make() {
        plat::net::Endpoint local{plat::net::kLoopbackAddress, 0};
        if (!listener.Open(plat::net::Socket::Kind::Stream) || !listener.Bind(local) || !listener.Listen(4) ||
            !listener.LocalEndpoint(&local) || !client.Open(plat::net::Socket::Kind::Stream) ||
            !client.Connect(local, kWaitMs)) {
            return false;
        }
        client.SetReceiveTimeout(kWaitMs);
        return accepted->Adopt(listener.Accept(nullptr));
    }
    // A stream send may take part of the bytes, so the loop goes on from done until all are handed
    // over. After false, an earlier part may already have reached the peer.
    bool Send(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = client.Send(bytes.data() + done, bytes.size() - done);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
};

// Takes messages until one with an id other than skip arrives; counts skipped.
plat::msg::Message WaitForOther(plat::msg::QueueTarget& target, uint32_t skip, int* skipped) {
    plat::msg::Message m;
    // The limit is per message: each skipped one starts a new wait of kWaitMs. When a wait runs
    // out the caller gets a default message, not an error.
    while (target.Get(&m, kWaitMs)) {
        if (m.id != skip) return m;
        ++*skipped;
    }
    return plat::msg::Message();
}

// The peer sends nothing and stays open, so the error message comes from the base class itself and
// not from anything on the wire.
TEST(tcpConnectionTest, APlainConnectionEndsAtOnceWithItsErrorMessage) {
    plat::msg::QueueTarget owner;
    Pair pair;
    ASSERT_TRUE(pair.Make());
    tcpConnection c(owner.Id(), kData, kError, kClosed);
    c.AttachSocket(nullptr);  // nothing happens
    EXPECT_FALSE(c.IsReceiving());
    c.AttachSocket(std::move(pair.accepted));
    EXPECT_EQ(c.GetPeerAddress(), "127.0.0.1");
    plat::msg::Message m;
    ASSERT_TRUE(owner.Get(&m, kWaitMs));
    EXPECT_EQ(m.id, kError);
    // wParam names the connection, so one queue can serve several.
    EXPECT_EQ(m.wParam, c.GetConnectionId());
    EXPECT_TRUE(c.Close());
    EXPECT_TRUE(c.Close());
    // Neither of the two Close calls has added a closed message after the error.
    EXPECT_FALSE(owner.Get(&m, 0));
}

// A framed-packet connection over a loopback pair, owned by a queue.
class KelvorakConnectionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pair.Make()); }
    // Apart from SetUp so that a case can set bounds, timeouts and callbacks before the first byte
    // is received.
    void Attach() { c.AttachSocket(std::move(pair.accepted)); }

    // Declared before c, which is built with its id; members are destroyed in reverse, so c is
    // gone before the queue it posts to.
    plat::msg::QueueTarget owner;
    Pair pair;
    tcpConnectionKelvorak c{owner.Id(), kData, kError, kClosed};
};

TEST_F(KelvorakConnectionTest, PacketsInOneSegmentArriveAsSeparatePacketsInOrder) {
    Attach();
    // Both frames go out in one write, so the receiver has to find the border from the first
    // frame's length, here 0.
    ASSERT_TRUE(pair.Send(nettest::PacketClient::Frame(3049, "") + nettest::PacketClient::Frame(3047, "<a/>")));
    plat::msg::Message m;
    ASSERT_TRUE(owner.Get(&m, kWaitMs));
    EXPECT_EQ(m.id, kData);
    ASSERT_TRUE(owner.Get(&m, kWaitMs));
    EXPECT_EQ(m.id, kData);
    // The caller owns what PopPacket returns; an empty queue gives null.
    std::unique_ptr<tcpKelvorakData> first(c.PopPacket());
    std::unique_ptr<tcpKelvorakData> second(c.PopPacket());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->GetType(), 3049);
    EXPECT_EQ(first->GetLength(), 0);
    EXPECT_EQ(second->GetType(), 3047);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(second->GetPayload()), 4), "<a/>");
    EXPECT_EQ(c.PopPacket(), nullptr);
    // The peer's orderly end is the closed message.
    pair.client.Close();
    ASSERT_TRUE(owner.Get(&m, kWaitMs));
    EXPECT_EQ(m.id, kClosed);
}

TEST_F(KelvorakConnectionTest, TheTenThousandAndFirstWaitingPacketIsDroppedWithoutAMessage) {
    Attach();
    std::string all;
    // One frame more than the bound. Nobody pops, so the queue can only grow.
    for (int i = 0; i < tcpConnectionKelvorak::kQueueBound + 1; ++i) all += nettest::PacketClient::Frame(3049, "");
    ASSERT_TRUE(pair.Send(all));
    // The end of the stream follows the last frame, so the closed message proves that all frames
    // were read. Without it a dropped packet could not be told from a late one.
    pair.client.Close();
    int dataMessages = 0;
    const plat::msg::Message end = WaitForOther(owner, kData, &dataMessages);
    EXPECT_EQ(end.id, kClosed);
    EXPECT_EQ(dataMessages, tcpConnectionKelvorak::kQueueBound);
}

// Peers may send any 13 bytes where the marker stands: the packet is
// delivered all the same.
TEST_F(KelvorakConnectionTest, AnyMarkerIsAccepted) {
    Attach();
    // The lengths are given because the markers are raw bytes: 4 of 0xCC and 9 letters and hyphen
    // make 13, and a zero byte would end a plain C string.
    const std::string markers[] = {std::string(13, '\0'), std::string("\xCC\xCC\xCC\xCC" "kel-vorak", 13),
                                   std::string(13, 'M')};
    // This form of Frame takes the announced length apart from the payload, so the 2 has to match
    // "ok". All three share one connection: a marker that upset the framing would spoil the
    // packets after it.
    for (const std::string& marker : markers) ASSERT_TRUE(pair.Send(nettest::PacketClient::Frame(3049, 2, marker, "ok")));
    for (size_t i = 0; i < std::size(markers); ++i) {
        plat::msg::Message m;
        ASSERT_TRUE(owner.Get(&m, kWaitMs));
        EXPECT_EQ(m.id, kData);
        std::unique_ptr<tcpKelvorakData> p(c.PopPacket());
        ASSERT_TRUE(p);
        EXPECT_EQ(p->GetType(), 3049);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(p->GetPayload()), 2), "ok");
    }
}

// Each damaged stream ends the connection with one closed message, without a
// packet queued.
TEST(tcpConnectionKelvorakTest, DamagedStreamsEndTheConnection) {
    // 1,000,000 is one more than the largest payload seen delivered below. The truncated cases are
    // cut to 10 and 30 bytes, sizes the loop uses to know them; changing a cut means changing that
    // condition too.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"length 1,000,000", nettest::PacketClient::Frame(3047, 1000000, nettest::PacketClient::Marker(), "")},
        {"length 0xFFFFFFFF", nettest::PacketClient::Frame(3047, 0xFFFFFFFFu, nettest::PacketClient::Marker(), "")},
        {"truncated header", nettest::PacketClient::Frame(3049, "").substr(0, 10)},
        {"truncated payload", nettest::PacketClient::Frame(3047, "<CoreRecorderConfig/>").substr(0, 30)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The connection does not survive a case, so each one gets a fresh queue, pair and
        // connection.
        plat::msg::QueueTarget owner;
        Pair pair;
        ASSERT_TRUE(pair.Make());
        tcpConnectionKelvorak connection(owner.Id(), kData, kError, kClosed);
        connection.AttachSocket(std::move(pair.accepted));
        ASSERT_TRUE(pair.Send(c.bytes));
        plat::msg::Message m;
        // A truncated packet waits for the rest until the peer ends.
        if (c.bytes.size() < 21 || c.bytes.size() == 30) ::shutdown(pair.client.Handle(), SHUT_WR);
        ASSERT_TRUE(owner.Get(&m, kWaitMs));
        EXPECT_EQ(m.id, kClosed);
        EXPECT_EQ(connection.PopPacket(), nullptr);
    }
}

TEST_F(KelvorakConnectionTest, APayloadOf999999BytesIsDelivered) {
    Attach();
    // The payload may come in many pieces, yet one data message stands for the whole packet.
    ASSERT_TRUE(pair.Send(nettest::PacketClient::Frame(4000, std::string(999999, 'p'))));
    plat::msg::Message m;
    ASSERT_TRUE(owner.Get(&m, kWaitMs));
    EXPECT_EQ(m.id, kData);
    std::unique_ptr<tcpKelvorakData> p(c.PopPacket());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->GetLength(), 999999);
}

TEST_F(KelvorakConnectionTest, APeerPastTheQueuedByteBoundIsDisconnected) {
    // Set before Attach so that it holds from the first packet: 1000 and 2000 are within 2500,
    // 3000 is not.
    c.SetQueuedBytesBound(2500);
    Attach();
    // Nobody pops: two packets of 1000 fit, the third would pass the bound.
    std::string three;
    for (int i = 0; i < 3; ++i) three += nettest::PacketClient::Frame(3047, std::string(1000, 'x'));
    ASSERT_TRUE(pair.Send(three));
    int dataMessages = 0;
    // This takes messages, not packets, so both packets are still queued when the connection has
    // ended.
    EXPECT_EQ(WaitForOther(owner, kData, &dataMessages).id, kClosed);
    EXPECT_EQ(dataMessages, 2);
    // Exactly 2000 for two payloads of 1000: headers are not counted.
    EXPECT_EQ(c.QueuedBytes(), 2000u);
    // Popping gives the bytes back.
    delete c.PopPacket();
    EXPECT_EQ(c.QueuedBytes(), 1000u);
}

TEST_F(KelvorakConnectionTest, CallbacksTakePacketsByTypeOrAllOfThemInCallbackMode) {
    // Filled by the callback and read by the test. The fields are plain, so they are read after a
    // message or done shows that the callback has run. The objects are locals that go before c
    // does, so no further packet may be sent for them once the body ends.
    struct Seen {
        int type = 0;
        std::string payload;
        int calls = 0;
        plat::Event done{plat::EventReset::Auto};
    };
    auto record = [](const uint8_t* payload, int length, int type, void* context, tcpConnectionKelvorak*) {
        auto* seen = static_cast<Seen*>(context);
        seen->type = type;
        // Copied, so that nothing depends on the payload staying in place after the callback
        // returns.
        seen->payload.assign(reinterpret_cast<const char*>(payload), static_cast<size_t>(length));
        ++seen->calls;
        // Last, so that whoever waits on done finds the other fields written.
        seen->done.Set();
    };
    Seen byType, ignored;
    c.RegisterPacketCallback(record, 3129, &byType);
    for (int i = 0; i < 9; ++i) c.RegisterPacketCallback(record, 3130, &ignored);  // the tenth is ignored
    Attach();
    // The 3129 goes first: once the message for the 3049 is there, the callback has already run
    // and byType can be read without waiting.
    ASSERT_TRUE(pair.Send(nettest::PacketClient::Frame(3129, "abc") + nettest::PacketClient::Frame(3049, "")));
    plat::msg::Message m;
    ASSERT_TRUE(owner.Get(&m, kWaitMs));  // only the 3049 is queued
    std::unique_ptr<tcpKelvorakData> queued(c.PopPacket());
    ASSERT_TRUE(queued);
    EXPECT_EQ(queued->GetType(), 3049);
    EXPECT_EQ(byType.calls, 1);
    EXPECT_EQ(byType.payload, "abc");
    EXPECT_EQ(ignored.calls, 0);

    // Callback mode: every packet goes to the callback, nothing is queued.
    Seen all;
    // Installed on the live connection, after both earlier packets are accounted for. The 3049
    // that was queued before now goes to the callback.
    c.SetPayloadCallback(record, &all);
    ASSERT_TRUE(pair.Send(nettest::PacketClient::Frame(3049, "xyz")));
    ASSERT_TRUE(all.done.Wait(kWaitMs));
    EXPECT_EQ(all.type, 3049);
    EXPECT_EQ(all.payload, "xyz");
    EXPECT_EQ(c.PopPacket(), nullptr);
}

TEST_F(KelvorakConnectionTest, ASendThatCannotFinishEndsTheConnection) {
    c.SetSendTimeout(100);
    Attach();
    // The peer never reads: the socket buffers fill and the send gives up.
    const std::string big(32 * 1024 * 1024, 'b');
    // Any count below the full size passes, as how much the buffers take depends on the system.
    // The 32 MiB must stay well above what both sockets can hold, or the send would finish.
    EXPECT_LT(c.SendBuffer(big.data(), static_cast<int>(big.size())), static_cast<int>(big.size()));
    plat::msg::Message m;
    ASSERT_TRUE(owner.Get(&m, kWaitMs));
    // The peer has not closed; a send that gives up is reported with the same id as a peer's end.
    EXPECT_EQ(m.id, kClosed);
}

TEST(tcpConnectionTest, SendAllGivesUpAfterTheTwelfthFailure) {
    Pair pair;
    ASSERT_TRUE(pair.Make());
    // The peer resets the connection; every send then fails.
    ASSERT_TRUE(pair.client.SetIntOption(SOL_SOCKET, SO_RCVBUF, 1024));
    // Lingering on with a time of zero makes close send a reset instead of an orderly end.
    struct linger reset = {1, 0};
    ASSERT_EQ(setsockopt(pair.client.Handle(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
    pair.client.Close();
    char b[4];
    pair.accepted->SetReceiveTimeout(kWaitMs);
    // An orderly end would give 0. Waiting here matters: before the reset arrives, a send could
    // still succeed into the socket's buffer.
    ASSERT_EQ(pair.accepted->Recv(b, sizeof b), -1);  // the reset has arrived
    int lastError = 0, calls = 0;
    EXPECT_EQ(tcpConnection::SendAll(pair.accepted.get(), "data", 4, &lastError, &calls), 0);
    EXPECT_EQ(calls, 12);
    EXPECT_NE(lastError, 0);
}

TEST(tcpConnectionListenerTest, AcceptsConnectionsAndPostsFailureOnceWhenStopped) {
    plat::msg::QueueTarget owner;
    tcpConnectionListener listener;
    ASSERT_TRUE(listener.StartListeningOn("127.0.0.1", 0, owner.Id(), kAccepted, kFailed));
    EXPECT_EQ(listener.GetListenerCount(), 1);
    ListenerInfo info;
    ASSERT_TRUE(listener.GetListenerInfo(0, &info));
    EXPECT_EQ(info.host, "127.0.0.1");
    EXPECT_NE(info.threadId, 0u);
    // The listener was started on port 0, so the real port is known once it is bound.
    const int port = listener.WaitForBoundPort(0, kWaitMs);
    ASSERT_GT(port, 0);

    nettest::PacketClient client;
    ASSERT_TRUE(client.Connect(static_cast<uint16_t>(port)));
    plat::msg::Message m;
    ASSERT_TRUE(owner.Get(&m, kWaitMs));
    EXPECT_EQ(m.id, kAccepted);
    // The socket belongs to the message, so this pointer is not used after m is filled again
    // below.
    auto* accepted = m.payload.As<plat::net::Socket>();
    ASSERT_NE(accepted, nullptr);
    EXPECT_EQ(m.lParam, accepted->Handle());

    listener.StopListening();
    EXPECT_EQ(listener.GetListenerCount(), 0);
    ASSERT_TRUE(owner.Get(&m, kWaitMs));
    EXPECT_EQ(m.id, kFailed);
    EXPECT_EQ(m.lParam, plat::net::kShutdown);
    EXPECT_FALSE(owner.Get(&m, 0));
}

TEST(tcpConnectionListenerTest, AnAcceptedSocketWhoseMessageIsDroppedIsClosed) {
    auto owner = std::make_unique<plat::msg::QueueTarget>();
    tcpConnectionListener listener;
    ASSERT_TRUE(listener.StartListeningOn("127.0.0.1", 0, owner->Id(), kAccepted, kFailed));
    const int port = listener.WaitForBoundPort(0, kWaitMs);
    ASSERT_GT(port, 0);
    nettest::PacketClient client;
    ASSERT_TRUE(client.Connect(static_cast<uint16_t>(port)));
    plat::msg::Message m;
    ASSERT_TRUE(owner->Get(&m, kWaitMs));
    // Replacing the message releases its payload, and the socket with it, which the client sees as
    // a close.
    m = plat::msg::Message();  // dropped unhandled
    EXPECT_TRUE(client.WaitForClose());
}

TEST(tcpConnectionListenerTest, AnAddressThatCannotBeBoundPostsTheFailure) {
    plat::msg::QueueTarget owner;
    tcpConnectionListener listener;
    // True although the address is useless: the start does not wait for the bind, whose failure
    // comes as a message. The port wait then gives 0.
    ASSERT_TRUE(listener.StartListeningOn("not an address", 0, owner.Id(), kAccepted, kFailed));
    plat::msg::Message m;
    ASSERT_TRUE(owner.Get(&m, kWaitMs));
    EXPECT_EQ(m.id, kFailed);
    EXPECT_EQ(m.lParam, plat::net::kInvalidArgument);
    EXPECT_EQ(listener.WaitForBoundPort(0, kWaitMs), 0);
}

}  // namespace
