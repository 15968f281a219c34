/*
 * Checks ctqDiscovery on the running machine: its local queries, then the way a broadcast text
 * travels from the send call to a listener, is announced in the window's message queue and is
 * taken with GetReceivedData. Both broadcast tests wait for the listening port before they send.
 * The last one needs a network sandbox and is skipped when it cannot be entered.
 */
#include "recorder/network/legacy/ctqDiscovery.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/messages/queue_target.h"
#include "platform/net/tests/netns_sandbox.h"

namespace {

constexpr int kWaitMs = 20000;

TEST(ctqDiscoveryTest, LocalQuestionsHaveTheirAnswers) {
    ctqDiscovery d;
    EXPECT_EQ(d.GetLocalIP(0), "127.0.0.1");
    EXPECT_TRUE(d.IsIPLocal("127.0.0.1"));
    EXPECT_EQ(d.GetLocalIP(99), "");
    EXPECT_EQ(d.GetHostOS(), ctqDiscovery::kHostOSVersion);
    std::string id;
    std::ifstream machineId("/etc/machine-id");
    std::string expected;
    // A machine without a filled machine-id file skips this check instead of failing it.
    if (std::getline(machineId, expected) && !expected.empty()) {
        ASSERT_TRUE(d.GetWindowsProductID(&id));
        EXPECT_EQ(id, expected);
    }
    EXPECT_LE(d.GetHostName().size(), 24u);
}

TEST(ctqDiscoveryTest, TextsSentToThisMachineAreQueuedForTheWindow) {
    plat::msg::QueueTarget window;
    ctqDiscovery d(window.Id());
    d.ListenForBroadcast(0);
    const int port = d.WaitForListenPort(kWaitMs);
    // Port 0 lets the system pick a free port, so the number to send to is known only after this
    // wait.
    ASSERT_GT(port, 0);
    d.SendLocalBroadcast(port, "hello recorders");
    plat::msg::Message m;
    ASSERT_TRUE(window.Get(&m, kWaitMs));
    EXPECT_EQ(m.id, ctqDiscovery::kDatagramQueued);
    std::string address, data;
    unsigned sender = 0;
    ASSERT_TRUE(d.GetReceivedData(&address, &data, &sender));
    EXPECT_EQ(address, "127.0.0.1");
    EXPECT_EQ(data, "hello recorders");
    // The call above took the only text, so a second one must find nothing.
    EXPECT_FALSE(d.GetReceivedData(&address, &data, &sender));

    d.SendLocalBroadcast(port, std::string(6000, 'z'));  // cut to 5000
    ASSERT_TRUE(window.Get(&m, kWaitMs));
    EXPECT_EQ(d.GetReceivedData().size(), 5000u);
}

TEST(ctqDiscoveryTest, ABroadcastWithoutAGatewayedAdapterStaysOnThisMachine) {
    nettest::NetnsSandbox sandbox;
    std::string why;
    if (!sandbox.Enter(&why)) GTEST_SKIP() << why;
    ASSERT_TRUE(sandbox.AddVeth("c1", "10.9.0.1/24"));  // no gateway
    plat::msg::QueueTarget window;
    ctqDiscovery d(window.Id());
    EXPECT_EQ(d.GetHostIP(), "");
    d.ListenForBroadcast(0);
    const int port = d.WaitForListenPort(kWaitMs);
    ASSERT_GT(port, 0);
    d.SendBroadcast(port, "anyone?");
    plat::msg::Message m;
    ASSERT_TRUE(window.Get(&m, kWaitMs));
    std::string address, data;
    unsigned sender = 0;
    ASSERT_TRUE(d.GetReceivedData(&address, &data, &sender));
    EXPECT_EQ(address, "127.0.0.1");
    EXPECT_EQ(data, "anyone?");

    // The same object answered "" before this route existed, so the next check also proves that
    // the address is looked up afresh.
    ASSERT_TRUE(sandbox.Ip({"route", "add", "default", "via", "10.9.0.254", "dev", "c1a"}));
    EXPECT_EQ(d.GetHostIP(), "10.9.0.1");
    // Six pairs of hex digits and five separators make 17 characters.
    EXPECT_EQ(d.GetCurrentMAC().size(), 17u);
    EXPECT_TRUE(d.HasMAC(d.GetCurrentMAC()));
}

}  // namespace
