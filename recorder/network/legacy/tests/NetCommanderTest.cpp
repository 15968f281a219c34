/*
 * Runs the commander client against a small device simulated on loopback, comparing the commands
 * byte for byte and answering them. The client connects and reads replies in the background: the
 * tests learn of connecting and disconnecting from a message queue, and poll for the reply count.
 * The device has to be started first, because the client needs its port.
 */
#include "recorder/network/legacy/chxNetCommanderClient.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/messages/queue_target.h"
#include "platform/net/socket.h"
#include "tools/testsupport/wait_until.h"

namespace {

constexpr int kWaitMs = 20000;

// A network commander for the test: accepts one connection, records what
// arrives, and answers each command with a header ending in "\nE\n".
class TestDevice {
public:
    bool Start() {
        // Port 0 lets the system pick a free port, which LocalEndpoint then reads back for the
        // client to use.
        plat::net::Endpoint local{plat::net::kLoopbackAddress, 0};
        if (!listener_.Open(plat::net::Socket::Kind::Stream) || !listener_.Bind(local) || !listener_.Listen(1) ||
            !listener_.LocalEndpoint(&local)) {
            return false;
        }
        port_ = local.port;
        return true;
    }
    int port() const { return port_; }
    // The receive timeout is set as soon as the connection is taken over, so a missing command
    // ends Read instead of blocking it.
    bool Accept() { return peer_.Adopt(listener_.Accept(nullptr)) && (peer_.SetReceiveTimeout(kWaitMs), true); }
    // Reads exactly n bytes.
    std::string Read(size_t n) {
        std::string out(n, '\0');
        size_t got = 0;
        while (got < n) {
            const ssize_t r = peer_.Recv(out.data() + got, n - got);
            // A close, error or timeout returns what came so far, and the caller's comparison then
            // shows how much is missing.
            if (r <= 0) return out.substr(0, got);
            got += static_cast<size_t>(r);
        }
        return out;
    }
    bool Reply() {
        // The reply's header ends in "\nE\n", while the commands below also carry the ordinary
        // "\n\x1B\n" after their "E" line.
        const std::string reply("\x0F\t0\n\x10\t-1\nR\tOK\nE\n");
        return peer_.Send(reply.data(), reply.size()) == static_cast<ssize_t>(reply.size());
    }
    void Close() { peer_.Close(); }

private:
    plat::net::Socket listener_;
    plat::net::Socket peer_;
    int port_ = 0;
};

bool WaitForReplies(chxNetCommanderClient& client, int n) {
    return testsupport::WaitUntil([&] { return client.RepliesRead() >= n; });
}

TEST(chxNetCommanderClientTest, SwitchesOutputsOnAndOffByteForByteAndReadsTheReplies) {
    TestDevice device;
    ASSERT_TRUE(device.Start());
    plat::msg::QueueTarget notify;
    chxNetCommanderClient client(1, notify.Id());
    EXPECT_FALSE(client.SendOn(3));  // no connection yet: nothing sent
    client.Connect("127.0.0.1", device.port());
    ASSERT_TRUE(device.Accept());
    plat::msg::Message m;
    ASSERT_TRUE(notify.Get(&m, kWaitMs));
    EXPECT_EQ(m.id, chxNetCommanderClient::kConnected);
    EXPECT_TRUE(client.IsConnected());

    const std::string on = "\x0F\t0\n\x10\t-1\nT\tCOMMAND\nA\tON\nO\t3\nE\n" "\n\x1B\n";
    const std::string off = "\x0F\t0\n\x10\t-1\nT\tCOMMAND\nA\tOFF\nO\t3\nE\n" "\n\x1B\n";
    ASSERT_TRUE(client.SendOn(3));
    EXPECT_EQ(device.Read(on.size()), on);
    ASSERT_TRUE(device.Reply());
    ASSERT_TRUE(client.SendOff(3));
    EXPECT_EQ(device.Read(off.size()), off);
    ASSERT_TRUE(device.Reply());
    // Sending does not wait for an answer, so both replies are counted here, after the second
    // command.
    EXPECT_TRUE(WaitForReplies(client, 2));
    EXPECT_TRUE(client.IsConnected());

    device.Close();
    ASSERT_TRUE(notify.Get(&m, kWaitMs));
    EXPECT_EQ(m.id, chxNetCommanderClient::kDisconnected);
    EXPECT_FALSE(client.IsConnected());
    EXPECT_FALSE(client.SendOn(1));
}

TEST(chxNetCommanderClientTest, ADeviceThatIsNotThereReportsDisconnected) {
    // Bound but not listening: the port stays reserved for the whole test, and a connect to it is
    // refused.
    plat::net::Socket closed;  // a port nobody listens on
    plat::net::Endpoint local{plat::net::kLoopbackAddress, 0};
    ASSERT_TRUE(closed.Open(plat::net::Socket::Kind::Stream) && closed.Bind(local) && closed.LocalEndpoint(&local));
    plat::msg::QueueTarget notify;
    chxNetCommanderClient client(1, notify.Id());
    client.Connect("127.0.0.1", local.port);
    plat::msg::Message m;
    ASSERT_TRUE(notify.Get(&m, kWaitMs));
    EXPECT_EQ(m.id, chxNetCommanderClient::kDisconnected);
    EXPECT_FALSE(client.IsConnected());
}

}  // namespace
