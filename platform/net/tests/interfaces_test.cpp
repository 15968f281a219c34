/*
 * Builds known interfaces in a private network namespace and compares what the listing reports
 * with what was configured. Three veth pairs cover an interface with a default route, one without,
 * and one that is down. The setup must be finished before the listing is taken, because the result
 * is a snapshot.
 */
#include "platform/net/interfaces.h"

#include <gtest/gtest.h>

#include "platform/net/address.h"
#include "platform/net/tests/netns_sandbox.h"

namespace plat::net {
namespace {

// The result points into the list, so it is valid only while that vector lives unchanged.
const InterfaceAddress* Find(const std::vector<InterfaceAddress>& list, const std::string& name) {
    for (const InterfaceAddress& a : list) {
        if (a.name == name) return &a;
    }
    return nullptr;
}

TEST(InterfacesTest, ListsAddressMaskBroadcastGatewayAndMacOfEachInterface) {
    nettest::NetnsSandbox sandbox;
    std::string why;
    if (!sandbox.Enter(&why)) GTEST_SKIP() << why;
    ASSERT_TRUE(sandbox.AddVeth("n1", "10.9.0.1/24"));
    ASSERT_TRUE(sandbox.AddVeth("n2", "172.20.5.9/16"));
    // The route comes after n1a has its address, since the kernel accepts a next hop only if it
    // can already be reached.
    ASSERT_TRUE(sandbox.Ip({"route", "add", "default", "via", "10.9.0.254", "dev", "n1a"}));
    ASSERT_TRUE(sandbox.AddVeth("n3", "10.77.0.1/24"));
    // Taken down after it got its address, so it is the up flag that must exclude it from the
    // broadcast targets.
    ASSERT_TRUE(sandbox.Ip({"link", "set", "n3a", "down"}));

    const std::vector<InterfaceAddress> all = ListInterfaceAddresses();
    const InterfaceAddress* lo = Find(all, "lo");
    ASSERT_NE(lo, nullptr);
    EXPECT_TRUE(lo->loopback);
    EXPECT_EQ(lo->address, kLoopbackAddress);

    const InterfaceAddress* n1 = Find(all, "n1a");
    ASSERT_NE(n1, nullptr);
    EXPECT_EQ(FormatIPv4(n1->address), "10.9.0.1");
    EXPECT_EQ(FormatIPv4(n1->mask), "255.255.255.0");
    EXPECT_TRUE(n1->hasBroadcast);
    EXPECT_EQ(FormatIPv4(n1->broadcast), "10.9.0.255");
    EXPECT_EQ(FormatIPv4(n1->gateway), "10.9.0.254");
    // Six pairs of digits and five colons.
    EXPECT_EQ(n1->mac.size(), 17u);
    EXPECT_TRUE(n1->up);

    const InterfaceAddress* n2 = Find(all, "n2a");
    ASSERT_NE(n2, nullptr);
    EXPECT_EQ(FormatIPv4(n2->broadcast), "172.20.255.255");
    // No default route was added through n2a, so its gateway stays 0.
    EXPECT_EQ(n2->gateway, 0u);

    // Loopback and interfaces that are down get no broadcast.
    const std::vector<InterfaceAddress> targets = BroadcastCapableAddresses();
    EXPECT_EQ(Find(targets, "lo"), nullptr);
    EXPECT_EQ(Find(targets, "n3a"), nullptr);
    EXPECT_NE(Find(targets, "n1a"), nullptr);
    EXPECT_NE(Find(targets, "n2a"), nullptr);
}

}  // namespace
}  // namespace plat::net
