/*
 * Checks the address helpers against literal values, including text that must be refused and a
 * mask that ends inside an octet.
 */
#include "platform/net/address.h"

#include <gtest/gtest.h>

namespace plat::net {
namespace {

TEST(AddressTest, DottedTextParsesStrictlyAndFormatsBack) {
    const struct {
        const char* text;
        bool ok;
        uint32_t value;
    } cases[] = {{"127.0.0.1", true, 0x7F000001},   {"10.1.2.3", true, 0x0A010203},
                 {"255.255.255.255", true, ~0u},    {"0.0.0.0", true, 0},
                 {"1.2.3", false, 0},               {"localhost", false, 0},
                 {" 1.2.3.4", false, 0},            {"256.1.1.1", false, 0},
                 {"", false, 0},                    {"1.2.3.4.5", false, 0}};
    for (const auto& c : cases) {
        uint32_t v = 0;
        EXPECT_EQ(ParseIPv4(c.text, &v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
            EXPECT_EQ(FormatIPv4(v), c.text);
        }
    }
}

TEST(AddressTest, DirectedBroadcastKeepsTheNetworkAndSetsTheHostBits) {
    uint32_t a = 0, m = 0;
    ASSERT_TRUE(ParseIPv4("192.168.7.20", &a));
    ASSERT_TRUE(ParseIPv4("255.255.255.0", &m));
    EXPECT_EQ(FormatIPv4(DirectedBroadcast(a, m)), "192.168.7.255");
    // The mask byte 240 keeps the upper four bits of the third octet and frees the lower four: 7
    // keeps 0 above and gets 15 below, hence 192.168.15.255.
    ASSERT_TRUE(ParseIPv4("255.255.240.0", &m));
    EXPECT_EQ(FormatIPv4(DirectedBroadcast(a, m)), "192.168.15.255");
}

}  // namespace
}  // namespace plat::net
