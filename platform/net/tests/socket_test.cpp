/*
 * Runs the socket wrapper against real loopback sockets, with no outside network needed. The
 * stream tests share a helper that makes a listener and a connected pair; the datagram tests open
 * their own sockets. Together they cover data transfer, refusal, waking, send timeouts, descriptor
 * release and the error mapping. Ports are picked by the kernel, so tests running side by side do
 * not compete for a fixed number.
 */
#include "platform/net/socket.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <string>
#include <thread>

namespace plat::net {
namespace {

// A listener on an ephemeral loopback port.
bool ListenOnLoopback(Socket* s, uint16_t* port) {
    // Port 0 lets the kernel choose; LocalEndpoint then overwrites this value with the port really
    // bound.
    Endpoint local{kLoopbackAddress, 0};
    if (!s->Open(Socket::Kind::Stream) || !s->Bind(local) || !s->Listen(4) || !s->LocalEndpoint(&local)) {
        return false;
    }
    *port = local.port;
    return true;
}

// A connection over loopback: the client's end and the accepted end.
struct Connected {
    Socket listener;
    Socket client;
    Socket server;
    Endpoint peer;

    // clientBuffer > 0 sets the client's send buffer before connecting.
    bool Make(int clientBuffer = 0) {
        uint16_t port = 0;
        // One thread is enough: the kernel completes the handshake through the listen backlog, so
        // Connect can return before Accept is called. The buffer size is set before connecting,
        // and the chain stops at the first step that fails.
        return ListenOnLoopback(&listener, &port) && client.Open(Socket::Kind::Stream) &&
               (clientBuffer == 0 || client.SetIntOption(SOL_SOCKET, SO_SNDBUF, clientBuffer)) &&
               client.Connect({kLoopbackAddress, port}, 5000) && server.Adopt(listener.Accept(&peer));
    }
};

TEST(SocketTest, LoopbackConnectionCarriesBytesBothWaysAndEndsWithZero) {
    Connected c;
    ASSERT_TRUE(c.Make());
    Socket& client = c.client;
    Socket& server = c.server;
    EXPECT_EQ(c.peer.address, kLoopbackAddress);

    ASSERT_EQ(client.Send("hello", 5), 5);
    char buffer[16] = {};
    ASSERT_EQ(server.Recv(buffer, sizeof buffer), 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    client.Close();
    // Closing the client with nothing left unread ends the stream in order, which Recv reports as
    // 0 and not as an error.
    EXPECT_EQ(server.Recv(buffer, sizeof buffer), 0);
}

TEST(SocketTest, ConnectToAPortNobodyListensOnIsRefused) {
    Socket listener;
    uint16_t port = 0;
    ASSERT_TRUE(ListenOnLoopback(&listener, &port));
    // The port was just in use by this listener, so after the close it is a known number with
    // nobody listening.
    listener.Close();
    Socket client;
    ASSERT_TRUE(client.Open(Socket::Kind::Stream));
    EXPECT_FALSE(client.Connect({kLoopbackAddress, port}, 5000));
    EXPECT_EQ(LastError(), kConnectionRefused);
}

// Each blocking call, woken from another thread, returns kShutdown.
TEST(SocketTest, WakeEndsEveryKindOfBlockedCall) {
    Connected c;
    ASSERT_TRUE(c.Make());
    Socket& listener = c.listener;
    Socket& accepted = c.server;
    Socket udp;
    ASSERT_TRUE(udp.Open(Socket::Kind::Datagram));
    ASSERT_TRUE(udp.Bind({kLoopbackAddress, 0}));

    // LastError is kept per thread, so each thread must copy its own code out before it ends; the
    // main thread could not read it after the join.
    int acceptError = 0, recvError = 0, recvFromError = 0;
    std::thread a([&] {
        EXPECT_EQ(listener.Accept(nullptr), -1);
        acceptError = LastError();
    });
    std::thread r([&] {
        char b[8];
        EXPECT_EQ(accepted.Recv(b, sizeof b), -1);
        recvError = LastError();
    });
    std::thread u([&] {
        char b[8];
        EXPECT_EQ(udp.RecvFrom(b, sizeof b, nullptr), -1);
        recvFromError = LastError();
    });
    // No delay is needed to let the threads block first: a wake that comes early leaves the flag
    // set, and the call then fails as soon as it starts.
    listener.Wake();
    accepted.Wake();
    udp.Wake();
    a.join();
    r.join();
    u.join();
    EXPECT_EQ(acceptError, kShutdown);
    EXPECT_EQ(recvError, kShutdown);
    EXPECT_EQ(recvFromError, kShutdown);
    // A woken socket stays woken.
    char b[8];
    EXPECT_EQ(accepted.Recv(b, sizeof b), -1);
    EXPECT_EQ(LastError(), kShutdown);
}

TEST(SocketTest, SendWithoutRoomTimesOut) {
    Connected c;  // the accepted end never reads
    // A small send buffer fills quickly, which keeps the loop below short.
    ASSERT_TRUE(c.Make(4096));
    Socket& client = c.client;
    client.SetSendTimeout(50);
    std::string block(65536, 'x');
    ssize_t n = 0;
    // Sends succeed, perhaps in part, until the buffers at both ends are full. The next one finds
    // no room for 50 ms and ends the loop with -1.
    while ((n = client.Send(block.data(), block.size())) > 0) {
    }
    EXPECT_EQ(n, -1);
    EXPECT_EQ(LastError(), kTimedOut);
}

TEST(SocketTest, CloseReleasesTheDescriptorOnceHoweverOftenCalled) {
    Socket s;
    ASSERT_TRUE(s.Open(Socket::Kind::Datagram));
    const int fd = s.Handle();
    ASSERT_GE(fd, 0);
    s.Close();
    EXPECT_EQ(s.Handle(), -1);
    // The number is free again; another socket may take it and must survive
    // the second Close and the destructor of the first.
    Socket other;
    // Linux hands out the lowest free number, so this socket is likely to receive the one just
    // released, which is the case the test wants.
    ASSERT_TRUE(other.Open(Socket::Kind::Datagram));
    s.Close();
    // Waking a closed socket must not write to a number that may now belong to the other one.
    s.Wake();
    EXPECT_TRUE(other.IsOpen());
    // IsOpen only looks at the stored number; a successful Bind shows that the descriptor behind
    // it still works.
    EXPECT_TRUE(other.Bind({kLoopbackAddress, 0}));
}

TEST(SocketTest, DatagramOptionsTakeIntValuesAndCarryDatagrams) {
    Socket receiver;
    ASSERT_TRUE(receiver.Open(Socket::Kind::Datagram));
    EXPECT_TRUE(receiver.SetIntOption(SOL_SOCKET, SO_BROADCAST, 1));
    EXPECT_TRUE(receiver.SetIntOption(SOL_SOCKET, SO_REUSEADDR, 1));
    ASSERT_TRUE(receiver.Bind({kLoopbackAddress, 0}));
    Endpoint local;
    ASSERT_TRUE(receiver.LocalEndpoint(&local));
    Socket sender;
    ASSERT_TRUE(sender.Open(Socket::Kind::Datagram));
    // The sender is not bound beforehand; the kernel gives it a port on the first send.
    ASSERT_EQ(sender.SendTo("ping", 4, local), 4);
    char b[16];
    Endpoint from;
    // The datagram keeps its length, so 4 bytes arrive although the buffer holds 16.
    ASSERT_EQ(receiver.RecvFrom(b, sizeof b, &from), 4);
    EXPECT_EQ(from.address, kLoopbackAddress);
}

TEST(SocketErrorsTest, ErrnoValuesMapToTheirNumbers) {
    // ELOOP stands for the values without a number of their own, which share kOtherError;
    // ECONNRESET and EPIPE deliberately map to the same code.
    const struct {
        int errnoValue;
        int code;
    } cases[] = {{0, 0},
                 {EAGAIN, kWouldBlock},
                 {ECONNABORTED, kConnectionAborted},
                 {ENOBUFS, kNoBufferSpace},
                 {ECONNRESET, kConnectionReset},
                 {EPIPE, kConnectionReset},
                 {ECONNREFUSED, kConnectionRefused},
                 {EMSGSIZE, kMessageTooLong},
                 {EADDRINUSE, kAddressInUse},
                 {ESHUTDOWN, kShutdown},
                 {ENOTCONN, kNotConnected},
                 {ELOOP, kOtherError}};
    for (const auto& c : cases) EXPECT_EQ(ErrorFromErrno(c.errnoValue), c.code) << c.errnoValue;
    EXPECT_TRUE(IsTransientDatagramError(kMessageTooLong));
    EXPECT_TRUE(IsTransientDatagramError(kConnectionRefused));
    // A receive loop that retries on transient errors must stop on these two: a woken socket stays
    // woken, and a bad descriptor does not recover.
    EXPECT_FALSE(IsTransientDatagramError(kShutdown));
    EXPECT_FALSE(IsTransientDatagramError(kNotSocket));
}

}  // namespace
}  // namespace plat::net
