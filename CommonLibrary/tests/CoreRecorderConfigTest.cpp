/*
 * Adds recorder records to one configuration and checks how clashes of name and port are settled.
 * A taken or unsafe name becomes the machine name plus a counter, and a taken port moves up to a
 * free one, both written into the record passed in. MachineName is set before the first add
 * because the new names are built from it. A refused add leaves both the record and the list as
 * they were.
 */
#include "CommonLibrary/CCoreRecorderConfig.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/fmt/c_format.h"

namespace {

CRecorderConfig* Recorder(const std::string& location, int32_t port) {
    auto* r = new CRecorderConfig();
    r->Location = location;
    r->ConnectionPort = port;
    return r;
}

TEST(CoreRecorderConfig, AddKeepsNamesAndPortsUnique) {
    CCoreRecorderConfig config;
    config.MachineName = "DESK12";
    ASSERT_TRUE(config.AddVirtualRecorderConfiguration(Recorder("Room A", 19800)));
    EXPECT_EQ(config.GetVirtualRecorderConfiguration(0)->Location, "Room A");
    EXPECT_EQ(config.GetVirtualRecorderConfiguration(0)->ConnectionPort, 19800);

    struct Case {
        const char* location;
        int32_t port;
        const char* expectedLocation;
        int32_t expectedPort;
    };
    // The rows share one configuration, so their order matters: the second gets DESK12_001 because
    // the first took DESK12_000, and the third asks for port 19801, which the second was just
    // given, and moves to 19802.
    const Case cases[] = {
        {"Room A", 5000, "DESK12_000", 5000},
        {"Room A", 19800, "DESK12_001", 19801},
        {"Room B", 19801, "Room B", 19802},
        {"../x", 6000, "DESK12_002", 6000},  // unsafe names are renamed too
    };
    for (const Case& c : cases) {
        CRecorderConfig* r = Recorder(c.location, c.port);
        ASSERT_TRUE(config.AddVirtualRecorderConfiguration(r)) << c.location;
        EXPECT_EQ(r->Location, c.expectedLocation);
        EXPECT_EQ(r->ConnectionPort, c.expectedPort);
    }
    EXPECT_EQ(config.GetVirtualRecorderConfigurationCount(), 5);
    EXPECT_EQ(config.GetVirtualRecorderConfiguration("Room B")->ConnectionPort, 19802);
    EXPECT_EQ(config.GetVirtualRecorderConfiguration("room b"), nullptr);
    EXPECT_EQ(config.GetVirtualRecorderConfiguration(5), nullptr);
}

TEST(CoreRecorderConfig, AddFailsWithoutAFreePortAndLeavesTheRecordAlone) {
    CCoreRecorderConfig config;
    config.MachineName = "DESK12";
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(
            config.AddVirtualRecorderConfiguration(Recorder(plat::Format("R%d", i), 19800 + i)));
    }
    // Ports 19800 to 19899 are now all in use, so no port is found. R0 is a duplicate name as
    // well, yet it stays, so a rename must not reach the record before a port is certain. The
    // unique_ptr frees the record because a refused add leaves it with the caller.
    std::unique_ptr<CRecorderConfig> extra(Recorder("R0", 19800));
    EXPECT_FALSE(config.AddVirtualRecorderConfiguration(extra.get()));
    EXPECT_EQ(extra->Location, "R0");
    EXPECT_EQ(extra->ConnectionPort, 19800);
    EXPECT_EQ(config.GetVirtualRecorderConfigurationCount(), 100);
}

}  // namespace
