// The package socket: packages and their copies, the stream reader, error
// names, an exchange with another process over loopback, hostile peers and
// destruction while busy.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CommonLibrary/ByteOrder.h"
#include "common/ClientSocket.h"
#include "common/PackageReader.h"
#include "common/tests/PackageOwner.h"
#include "platform/net/address.h"
#include "platform/net/socket.h"
#include "platform/proc/process.h"
#include "recorder/network/legacy/PeerPolicy.h"
#include "tools/testsupport/build_tree.h"

namespace {

constexpr int kWaitMs = 30000;

// Builds the eight header bytes: the type, then the payload length, each as a little-endian 32-bit
// word. The casts keep the bit pattern of negative values, so type -3 starts with FD FF FF FF. The
// explicit size of 8 keeps the zero bytes in the string.
std::string Header(int32_t type, int32_t length) {
    uint8_t h[8];
    WriteUInt32LE(static_cast<uint32_t>(type), h);
    WriteUInt32LE(static_cast<uint32_t>(length), h + 4);
    return std::string(reinterpret_cast<const char*>(h), 8);
}

// Steps seven letters per byte and one more every 251 bytes: index 0 gives 'a', 1 gives 'h', 250
// gives 'i' and 251 gives 'q'. Without the second term the text would repeat every 26 bytes, and a
// lost or doubled block of such a length could go unnoticed.
std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return s;
}

std::string PayloadOf(const CSocketPackage& p) {
    return std::string(p.GetBuffer(), static_cast<size_t>(p.GetBufferSize()));
}

TEST(CtqClientSocketPackage, TypedRawAndTextFormsAndTheirCopies) {
    const CSocketPackage text(7, std::string("hello"));
    EXPECT_EQ(text.GetBufferSize(), 5);
    // Eight header bytes and five of payload. The closing zero byte is in the buffer but is not
    // counted.
    EXPECT_EQ(text.GetCompletePacketSize(), 13);
    EXPECT_EQ(std::string(text.GetCompletePacket(), 13), Header(7, 5) + "hello");
    EXPECT_EQ(text.GetCompletePacket()[13], '\0');  // the closing zero byte

    // With a plain character pointer as second argument the number is a byte count, not a type, so
    // this package is raw and reports type -1. The typed text form above needs the explicit
    // std::string.
    const CSocketPackage raw(3, "xyz");
    EXPECT_EQ(raw.GetType(), -1);
    EXPECT_EQ(std::string(raw.GetRawBuffer(), 3), "xyz");

    const CSocketPackage empty(9, 0, nullptr);
    EXPECT_EQ(empty.GetCompletePacketSize(), 8);

    // Copies own their bytes: each frees its own (ASan sees a double free).
    CSocketPackage copy(text);
    CSocketPackage assigned(raw);
    // The target already holds a raw package of three bytes, so the assignment has to replace
    // existing content, not just fill an empty object.
    assigned = copy;
    EXPECT_NE(copy.GetCompletePacket(), text.GetCompletePacket());
    EXPECT_EQ(PayloadOf(assigned), "hello");
    cSocketData data("abc", 3);
    cSocketData other(data);
    other = data;
    EXPECT_NE(other.buffer, data.buffer);
    EXPECT_EQ(std::string(other.buffer, 3), "abc");
}

TEST(CtqClientSocketErrorText, NamesTheSocketErrors) {
    const struct {
        int code;
        const char* text;
    } cases[] = {{10035, "WSAEWOULDBLOCK"}, {10060, "WSAETIMEDOUT"},      {10071, "WSAEREMOTE"},
                 {10091, "WSASYSNOTREADY"}, {10093, "WSANOTINITIALISED"}, {10101, "WSAEDISCON"},
                 {10004, "UNKNOWN : 10004"}, {10072, "UNKNOWN : 10072"},  {0, "UNKNOWN : 0"}};
    // A code without a name must come back as "UNKNOWN : " and its number. 10072 is such a gap
    // directly after the named 10071, so a lookup by range alone would fail here.
    for (const auto& c : cases) EXPECT_EQ(CtqClientSocket::GetErrorText(c.code), c.text) << c.code;
}

// Feeds bytes to the reader in pieces of the given sizes; the packages that
// came out as "type:payload".
std::vector<std::string> ReadInPieces(PackageReader& reader, const std::string& stream, size_t piece,
                                      bool* refused) {
    std::vector<std::string> out;
    size_t at = 0;
    *refused = false;
    while (at < stream.size()) {
        // Never offers more than the reader wants at this moment. Bytes beyond that stay in the
        // stream for a later turn, as a real socket read would leave them.
        const size_t n = std::min({piece, reader.Wanted(), stream.size() - at});
        // A reader that wants nothing would otherwise keep this loop turning without moving
        // forward.
        if (n == 0) break;
        std::memcpy(reader.Space(), stream.data() + at, n);
        at += n;
        const auto step = reader.Commit(n);
        if (step == PackageReader::Step::Refused) {
            *refused = true;
            break;
        }
        // The payload is copied into a string before any further bytes go into the reader. A
        // package of length 0 comes out with nothing after the colon.
        if (step == PackageReader::Step::Package) {
            out.push_back(std::to_string(reader.Type()) + ":" +
                          std::string(reinterpret_cast<const char*>(reader.Payload()),
                                      static_cast<size_t>(reader.Length())));
        }
    }
    return out;
}

TEST(CtqClientSocketReader, PackagesComeWholeHoweverTheBytesAreCut) {
    const std::string stream = Header(1, 0) + Header(2, 5) + "hello" + Header(-3, 3) + "xyz";
    // The stream is 8 + 13 + 11 = 32 bytes. Pieces of 3, 6 and 7 do not divide the 8-byte header,
    // and 6 cuts through its length word. 100 exceeds the whole stream, so there only Wanted()
    // sets the cuts.
    for (size_t piece : {size_t{1}, size_t{3}, size_t{6}, size_t{7}, size_t{100}}) {
        // Starts with room for 4 bytes, one less than "hello" needs, so the second package forces
        // the buffer to grow.
        PackageReader reader(4, 1000);
        bool refused = false;
        EXPECT_EQ(ReadInPieces(reader, stream, piece, &refused),
                  (std::vector<std::string>{"1:", "2:hello", "-3:xyz"}))
            << "pieces of " << piece;
        EXPECT_FALSE(refused);
        EXPECT_EQ(reader.Capacity(), 5);  // grown once to exactly the longest payload
    }
}

TEST(CtqClientSocketReader, RefusesNegativeAndOversizedLengthsWithoutTakingMemory) {
    // The limit given to the reader is 1000, so 1000 is the largest length taken and 1001 the
    // smallest positive one refused.
    const struct {
        int32_t length;
        bool refused;
    } cases[] = {{-1, true}, {INT32_MIN, true}, {1001, true}, {INT32_MAX, true}, {1000, false}};
    for (const auto& c : cases) {
        PackageReader reader(16, 1000);
        bool refused = false;
        // The 1000 payload bytes are offered in each case, so a refusal comes from the declared
        // length and not from a shortage of data.
        ReadInPieces(reader, Header(5, c.length) + Pattern(1000), 4096, &refused);
        EXPECT_EQ(refused, c.refused) << c.length;
        if (c.refused) {
            // The capacity is still the initial 16, so the length was judged before any growth.
            // The declared length stays readable for the error report, and wanting 0 bytes stops
            // further reading.
            EXPECT_EQ(reader.Capacity(), 16) << c.length;
            EXPECT_EQ(reader.DeclaredLength(), c.length);
            EXPECT_EQ(reader.Wanted(), 0u);
        }
    }
    // The recorder's framing: marker bytes between the header and payload.
    PackageReader marked(0, 1000, 13);
    bool refused = false;
    // The stream is 8 + 13 + 2 = 23 bytes. The declared length of 2 does not count the markers,
    // and none of them may show up in the payload.
    EXPECT_EQ(ReadInPieces(marked, Header(4, 2) + std::string(13, 'M') + "ok", 5, &refused),
              std::vector<std::string>{"4:ok"});
}

// A listener on loopback with a raw socket connected to it, accepted.
struct RawPeer {
    PackageOwner owner;
    std::unique_ptr<ListeningPackageSocket> listener;
    plat::net::Socket peer;
    CtqClientSocket* accepted = nullptr;

    // Returns true once the listener has either accepted or refused the peer. After a refusal
    // accepted stays null, so callers check it separately.
    bool Connect(const PeerPolicy* policy = nullptr) {
        listener = std::make_unique<ListeningPackageSocket>(owner.Id());
        // Set before listening, so that it already applies to the first peer.
        if (policy != nullptr) listener->SetPeerPolicy(*policy);
        // Binding to port 0 lets the system choose a free port, which GetSockName then reads back
        // for the peer to connect to.
        unsigned port = 0;
        if (!listener->Create(0, CAsyncSocket::kStream, "127.0.0.1") || !listener->Listen() ||
            !listener->GetSockName(nullptr, &port)) {
            return false;
        }
        if (!peer.Open(plat::net::Socket::Kind::Stream) ||
            !peer.Connect({plat::net::kLoopbackAddress, static_cast<uint16_t>(port)}, kWaitMs)) {
            return false;
        }
        if (!owner.PumpUntil([&] { return !listener->accepted.empty() || listener->refused > 0; })) return false;
        if (!listener->accepted.empty()) accepted = listener->accepted.back().get();
        return true;
    }
    // One Send may take only part of the bytes, so the loop continues from where it stopped. A
    // result of 0 or less gives up.
    bool Write(const std::string& bytes) {
        peer.SetSendTimeout(kWaitMs);
        size_t at = 0;
        while (at < bytes.size()) {
            const ssize_t n = peer.Send(bytes.data() + at, bytes.size() - at);
            if (n <= 0) return false;
            at += static_cast<size_t>(n);
        }
        return true;
    }
    // GetNextPackage hands over a package that the caller must free, and null once the queue is
    // empty.
    std::vector<std::unique_ptr<CSocketPackage>> Take() {
        std::vector<std::unique_ptr<CSocketPackage>> out;
        while (CSocketPackage* p = accepted->GetNextPackage()) out.emplace_back(p);
        return out;
    }
};

TEST(CtqClientSocketStream, AHeaderSplitInItsLengthWordAndAPayloadInManyReadsArriveOnce) {
    RawPeer r;
    ASSERT_TRUE(r.Connect());
    ASSERT_NE(r.accepted, nullptr);
    const std::string payload = Pattern(5000);
    const std::string bytes = Header(42, static_cast<int32_t>(payload.size())) + payload;
    // Each write is read by a receive notice of its own before the next.
    ASSERT_TRUE(r.Write(bytes.substr(0, 6)));
    ASSERT_TRUE(r.owner.DispatchOne());
    // Of the 5008 bytes, six are gone: the type and half of the length word. The other 5002 go out
    // as seven writes of 700 and a last one of 102, which substr shortens by itself.
    for (size_t at = 6; at < bytes.size(); at += 700) {
        ASSERT_TRUE(r.Write(bytes.substr(at, 700)));
        ASSERT_TRUE(r.owner.DispatchOne());
    }
    // Messages carry the address of their socket in wParam, which tells apart several sockets that
    // report to one owner.
    ASSERT_TRUE(r.owner.PumpUntil([&] {
        return r.owner.Find(CtqClientSocket::kPackageReceived, reinterpret_cast<plat::msg::WParam>(r.accepted));
    }));
    auto packages = r.Take();
    ASSERT_EQ(packages.size(), 1u);
    EXPECT_EQ(packages[0]->GetType(), 42);
    EXPECT_EQ(PayloadOf(*packages[0]), payload);
    EXPECT_EQ(r.owner.FindError(CtqClientSocket::kReceiveFailed, r.accepted), nullptr);

    // The peer's end comes as a close message.
    r.peer.Close();
    ASSERT_TRUE(r.owner.PumpUntil([&] {
        return r.owner.Find(CtqClientSocket::kConnectionClosed, reinterpret_cast<plat::msg::WParam>(r.accepted));
    }));
    EXPECT_FALSE(r.accepted->IsConnected());
}

TEST(CtqClientSocketHostilePeers, EachIsRefusedOrClosedAndTheOwnerRunsOn) {
    // Declared lengths that must end the connection, never grow the buffer.
    for (int32_t length : {-1, -2147483647 - 1, PeerPolicy::kDefaultMaxPayload + 1, 2147483647}) {
        // Each length needs a fresh connection, because the refusal closes the one it came on.
        RawPeer r;
        ASSERT_TRUE(r.Connect());
        ASSERT_NE(r.accepted, nullptr);
        ASSERT_TRUE(r.Write(Header(1, length) + "some bytes"));
        ASSERT_TRUE(r.owner.PumpUntil([&] { return r.owner.FindError(CtqClientSocket::kReceiveFailed, r.accepted); }))
            << length;
        EXPECT_FALSE(r.accepted->IsOpen()) << length;
        // The capacity is still the starting one, which shows that the declared length was refused
        // before the buffer was sized for it.
        EXPECT_EQ(r.accepted->GetReceiveCapacity(), CtqClientSocket::kReceiveCapacity) << length;
        EXPECT_EQ(r.accepted->GetQueuedCount(), 0);
        // The peer sees its connection end.
        char c;
        r.peer.SetReceiveTimeout(kWaitMs);
        // Zero or less is accepted, because closing a socket with unread bytes can reach the peer
        // as a reset and not as an orderly end.
        EXPECT_LE(r.peer.Recv(&c, 1), 0);
    }

    // A peer outside the allow-list is refused at the accept; the listener
    // takes the next allowed one.
    {
        PeerPolicy elsewhere;
        elsewhere.allowList = {0x0A010203};  // 10.1.2.3
        RawPeer r;
        // The connect itself succeeds even for a refused peer, since the policy is applied only
        // when the listener accepts. The refusal shows in the null pointer and the listener's
        // count.
        ASSERT_TRUE(r.Connect(&elsewhere));
        EXPECT_EQ(r.accepted, nullptr);
        EXPECT_EQ(r.listener->refused, 1);
        EXPECT_EQ(r.listener->lastError, plat::net::kAccessDenied);
        char c;
        r.peer.SetReceiveTimeout(kWaitMs);
        EXPECT_LE(r.peer.Recv(&c, 1), 0);
    }

    // A peer that stops reading: the sends fail after their retries, the
    // owner hears of it and the connection is closed, in bounded time.
    {
        RawPeer r;
        ASSERT_TRUE(r.Connect());
        ASSERT_NE(r.accepted, nullptr);
        const std::string big = Pattern(1 << 20);
        bool failed = false;
        // Offers up to 1000 packages of 1 MiB, far more than the kernel buffers hold for a peer
        // that never reads. The loop ends at the first send that reports failure.
        for (int i = 0; i < 1000 && !failed; ++i) {
            failed = !r.accepted->SendPackage(new CSocketPackage(9, static_cast<int>(big.size()), big.data()), true);
        }
        ASSERT_TRUE(failed);
        ASSERT_TRUE(r.owner.PumpUntil([&] { return r.owner.FindError(CtqClientSocket::kSendFailed, r.accepted); }));
        EXPECT_FALSE(r.accepted->IsOpen());
        // Once closed, the socket must refuse further packages by its return value.
        EXPECT_FALSE(r.accepted->SendPackage(new CSocketPackage(9, std::string("late")), true));
    }

    // After all that, a well-behaved peer is served as before.
    RawPeer good;
    ASSERT_TRUE(good.Connect());
    ASSERT_TRUE(good.Write(Header(5, 2) + "ok"));
    ASSERT_TRUE(good.owner.PumpUntil([&] { return good.accepted->GetQueuedCount() == 1; }));
    EXPECT_EQ(PayloadOf(*good.Take()[0]), "ok");
}

TEST(CtqClientSocketDatagrams, SendersOutsideTheAllowListAreDroppedAndASenderCanReceive) {
    PackageOwner owner;
    CtqClientSocket receiver(owner.Id(), false, true);
    PeerPolicy onlyOther;
    onlyOther.allowList = {0x0A010203};
    receiver.SetPeerPolicy(onlyOther);
    ASSERT_TRUE(receiver.Create(0, CAsyncSocket::kDatagram, "127.0.0.1"));
    unsigned port = 0;
    ASSERT_TRUE(receiver.GetSockName(nullptr, &port));

    // A sender made for one peer; it gets a buffer when asked to receive.
    CtqClientSocket sender(owner.Id(), "127.0.0.1", port);
    ASSERT_TRUE(sender.Create(0, CAsyncSocket::kDatagram, "127.0.0.1"));
    unsigned senderPort = 0;
    ASSERT_TRUE(sender.GetSockName(nullptr, &senderPort));
    ASSERT_TRUE(sender.SendPackage(new CSocketPackage(1, std::string("dropped")), true));
    ASSERT_TRUE(owner.DispatchOne());  // the receiver reads it and drops it
    EXPECT_EQ(receiver.GetQueuedCount(), 0);

    // The policy is replaced while the socket is open and must hold for the next datagram.
    receiver.SetPeerPolicy(PeerPolicy());
    ASSERT_TRUE(sender.SendPackage(new CSocketPackage(2, std::string("taken")), true));
    ASSERT_TRUE(owner.PumpUntil([&] {
        return owner.Find(CtqClientSocket::kPackageReceived, reinterpret_cast<plat::msg::WParam>(&receiver));
    }));
    std::unique_ptr<CSocketPackage> p(receiver.GetNextPackage());
    EXPECT_EQ(p->GetType(), -1);  // a datagram is a raw package
    // The raw size counts the 8 header bytes that the typed send put in front of "taken".
    // GetBuffer skips them even though the type reads as -1.
    ASSERT_EQ(p->GetRawSize(), 8 + 5);
    EXPECT_EQ(std::string(p->GetBuffer(), 5), "taken");
    const auto* note = owner.Find(CtqClientSocket::kPackageReceived, reinterpret_cast<plat::msg::WParam>(&receiver));
    ASSERT_NE(note, nullptr);
    // For a datagram, lParam points to the sender's address as text.
    EXPECT_STREQ(reinterpret_cast<const char*>(note->lParam), "127.0.0.1");

    // Goes the other way, to the port the system gave the sender. The raw send adds no header, so
    // just the four bytes arrive.
    CtqClientSocket back(owner.Id(), "127.0.0.1", senderPort);
    ASSERT_TRUE(back.Create(0, CAsyncSocket::kDatagram, "127.0.0.1"));
    ASSERT_TRUE(back.SendPackageRaw(new CSocketPackage(4, "back"), true));
    ASSERT_TRUE(owner.PumpUntil([&] { return sender.GetQueuedCount() == 1; }));
    std::unique_ptr<CSocketPackage> r(sender.GetNextPackage());
    EXPECT_EQ(std::string(r->GetRawBuffer(), static_cast<size_t>(r->GetRawSize())), "back");
    EXPECT_EQ(receiver.GetQueuedCount(), 0);  // "dropped" never came in
}

// The child connects to the port given as its argument and sends type 1 with its datagram port as
// text. Type 2 tells it ours and is answered by 1002. From then on a stream package of type n
// comes back as 1000 + n, so 10 returns as 1010. Type 3 ends the child.
TEST(CtqClientSocketExchange, TwoProcessesExchangeTypedAndRawPackagesOnTcpAndUdp) {
    PackageOwner owner;
    ListeningPackageSocket listener(owner.Id());
    ASSERT_TRUE(listener.Create(0, CAsyncSocket::kStream, "127.0.0.1"));
    ASSERT_TRUE(listener.Listen());
    unsigned port = 0;
    ASSERT_TRUE(listener.GetSockName(nullptr, &port));
    // Started only after the listener is listening and its port is known, so the child cannot
    // connect too early.
    plat::proc::ChildProcess child;
    ASSERT_TRUE(child.Start(testsupport::BuildTreeFile(PACKAGE_PEER), {std::to_string(port)}));

    ASSERT_TRUE(owner.PumpUntil([&] { return !listener.accepted.empty(); }));
    CtqClientSocket& stream = *listener.accepted[0];
    std::vector<std::unique_ptr<CSocketPackage>> received;
    auto next = [&](CtqClientSocket& s) -> std::unique_ptr<CSocketPackage> {
        std::unique_ptr<CSocketPackage> p;
        // The condition takes the package out of the queue itself, so testing and removing are one
        // step. If the pump gives up, the result is null and the caller has to check it.
        owner.PumpUntil([&] { return (p = std::unique_ptr<CSocketPackage>(s.GetNextPackage())) != nullptr; });
        return p;
    };
    auto first = next(stream);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->GetType(), 1);
    const unsigned childUdp = static_cast<unsigned>(std::stoi(PayloadOf(*first)));

    // Must be bound before the type 2 package goes out, since that package carries its port.
    CtqClientSocket datagrams(owner.Id(), false, true);
    ASSERT_TRUE(datagrams.Create(0, CAsyncSocket::kDatagram, "127.0.0.1"));
    unsigned ourUdp = 0;
    ASSERT_TRUE(datagrams.GetSockName(nullptr, &ourUdp));
    ASSERT_TRUE(stream.SendPackage(new CSocketPackage(2, std::to_string(ourUdp)), true));
    auto ready = next(stream);
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->GetType(), 1002);

    // Stream: typed packages of every size, and a package built by hand
    // sent raw; each comes back once, whole, in order.
    const std::string big = Pattern(1000001);
    ASSERT_TRUE(stream.SendPackage(new CSocketPackage(10, 0, nullptr), true));
    ASSERT_TRUE(stream.SendPackage(new CSocketPackage(11, static_cast<int>(big.size()), big.data()), true));
    // A raw send adds no header, so these bytes bring their own: 8 of header and 4 of payload. On
    // the stream they look the same as a typed package of type 12.
    const std::string handMade = Header(12, 4) + "raw!";
    ASSERT_TRUE(stream.SendPackageRaw(new CSocketPackage(static_cast<int>(handMade.size()), handMade.data()), true));
    ASSERT_TRUE(stream.SendPackage(new CSocketPackage(13, std::string("last")), true));
    const std::vector<std::pair<int, std::string>> expected = {{1010, ""}, {1011, big}, {1012, "raw!"}, {1013, "last"}};
    for (const auto& [type, payload] : expected) {
        auto p = next(stream);
        ASSERT_TRUE(p) << type;
        EXPECT_EQ(p->GetType(), type);
        // Compared inside EXPECT_TRUE so that a mismatch prints the size and not a million bytes.
        EXPECT_TRUE(PayloadOf(*p) == payload) << type << " came with " << p->GetBufferSize() << " bytes";
    }
    // The buffer had to grow to hold the largest payload in one piece.
    EXPECT_GE(stream.GetReceiveCapacity(), 1000001);
    EXPECT_EQ(stream.GetQueuedCount(), 0);

    // Datagrams: a typed package arrives raw, its payload past the header;
    // a raw one as its bytes.
    CtqClientSocket toChild(owner.Id(), "127.0.0.1", childUdp);
    ASSERT_TRUE(toChild.Create(0, CAsyncSocket::kDatagram, "127.0.0.1"));
    ASSERT_TRUE(toChild.SendPackage(new CSocketPackage(20, std::string("typed datagram")), true));
    // The answer is read from the socket whose port the child was told, not from the one that
    // sent. Datagrams come back unchanged: the header still says 20, not 1020.
    auto typed = next(datagrams);
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->GetType(), -1);
    EXPECT_EQ(std::string(typed->GetRawBuffer(), static_cast<size_t>(typed->GetRawSize())),
              Header(20, 14) + "typed datagram");
    EXPECT_EQ(std::string(typed->GetBuffer(), 14), "typed datagram");
    ASSERT_TRUE(toChild.SendPackageRaw(new CSocketPackage(12, "raw datagram"), true));
    auto raw = next(datagrams);
    ASSERT_TRUE(raw);
    EXPECT_EQ(std::string(raw->GetRawBuffer(), static_cast<size_t>(raw->GetRawSize())), "raw datagram");

    ASSERT_TRUE(stream.SendPackage(new CSocketPackage(3, 0, nullptr), true));
    ASSERT_TRUE(child.Wait(kWaitMs));
    EXPECT_EQ(child.ExitCode(), 0);
    // The end of the child closes its side of the stream, which the owner hears of as a close
    // message.
    ASSERT_TRUE(owner.PumpUntil([&] {
        return owner.Find(CtqClientSocket::kConnectionClosed, reinterpret_cast<plat::msg::WParam>(&stream));
    }));
    for (const auto& m : owner.got) EXPECT_NE(m.id, CtqClientSocket::kError) << m.wParam;
}

TEST(CtqClientSocketLifetime, SocketsAreDestroyedWhileBusyWithoutAHang) {
    // The peer declares 100000 bytes but sends only round * 1000 of them, from none up to 19000,
    // so the socket is destroyed at a different point of an unfinished package in each round.
    for (int round = 0; round < 20; ++round) {
        RawPeer r;
        ASSERT_TRUE(r.Connect());
        ASSERT_NE(r.accepted, nullptr);
        // The peer is mid-package and the socket mid-send: its kernel buffers
        // are full, its write notice armed, notices wait in the owner's queue.
        ASSERT_TRUE(r.Write(Header(1, 100000) + Pattern(round * 1000)));
        const std::string big = Pattern(256 * 1024);
        // Queues 1 MiB in all while the peer reads nothing, so that data can still be waiting when
        // the socket goes.
        for (int i = 0; i < 4; ++i) {
            r.accepted->SendPackageRaw(new CSocketPackage(static_cast<int>(big.size()), big.data()), true);
        }
        auto client = std::make_unique<CtqClientSocket>(r.owner.Id());
        unsigned port = 0;
        r.listener->GetSockName(nullptr, &port);
        ASSERT_TRUE(client->Create(0, CAsyncSocket::kStream));
        client->Connect("127.0.0.1", port);  // connecting while it goes
        // Even rounds handle one waiting message before the sockets go and odd rounds none, so
        // both states are destroyed.
        if (round % 2 == 0) r.owner.DispatchOne(0);
        client.reset();
        // From here on r.accepted points to a destroyed socket and must not be used.
        r.listener.reset();  // the accepted sockets with it
        // Notices still queued for the sockets that are gone are dropped.
        plat::msg::Message m;
        while (r.owner.target.Get(&m, 0)) CAsyncSocket::DispatchNotice(m);
    }
}

}  // namespace
