/*
 * Checks the device listing against a test sound server set up with known devices, and against
 * none at all. The tests cover the order of the list, the marking of monitors, the failure results
 * and the text used for a device without a description.
 */
#include "platform/audio/audio_endpoints.h"

#include <gtest/gtest.h>

#include "platform/audio/tests/pulse_test_daemon.h"

using plat::audio::AudioEndpoint;

TEST(AudioEndpoints, ListsOutputsWithMonitorsThenInputs) {
    testsupport::PulseTestDaemon daemon;
    std::string error;
    ASSERT_TRUE(daemon.Start({"module-null-sink sink_name=far sink_properties=device.description=Far_End",
                              "module-sine-source source_name=mic frequency=440"},
                             &error))
        << error;
    std::vector<AudioEndpoint> endpoints;
    plat::audio::AudioDefaults defaults;
    ASSERT_TRUE(plat::audio::ListAudioEndpoints(&endpoints, &defaults, &error)) << error;
    // The null sink counts twice, as an output and through its monitor among the inputs; the sine
    // source is the third.
    ASSERT_EQ(endpoints.size(), 3u);
    EXPECT_EQ(endpoints[0].kind, AudioEndpoint::Kind::Output);
    EXPECT_EQ(endpoints[0].name, "far");
    EXPECT_EQ(endpoints[0].description, "Far_End");
    EXPECT_EQ(endpoints[0].monitorSource, "far.monitor");
    // Inputs include the monitor of the output, marked as such.
    int monitors = 0;
    bool sawMic = false;
    // Starts at 1 because entry 0 is the one output, checked above.
    for (size_t i = 1; i < endpoints.size(); ++i) {
        EXPECT_EQ(endpoints[i].kind, AudioEndpoint::Kind::Input);
        if (endpoints[i].isMonitor) ++monitors;
        if (endpoints[i].name == "mic") sawMic = true;
    }
    EXPECT_EQ(monitors, 1);
    EXPECT_TRUE(sawMic);
    EXPECT_EQ(defaults.defaultOutput, "far");
}

TEST(AudioEndpoints, NoServerFailsWithReason) {
    testsupport::PulseTestDaemon daemon;
    // The environment is set but Start is not called, so the listing has no test server to reach.
    daemon.SetEnvironment();
    std::string error;
    std::vector<AudioEndpoint> endpoints;
    // Starts as true, so the check below passes only if the call itself writes false.
    bool connected = true;
    EXPECT_FALSE(plat::audio::ListAudioEndpoints(&endpoints, nullptr, &error, 1000, nullptr, &connected));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(connected);
}

TEST(AudioEndpoints, AnEndpointWithoutADescriptionIsUnknownByItsServerName) {
    testsupport::PulseTestDaemon daemon;
    std::string error;
    ASSERT_TRUE(daemon.Start({"module-null-sink sink_name=nameless sink_properties=device.description=''"}, &error))
        << error;
    std::vector<AudioEndpoint> endpoints;
    ASSERT_TRUE(plat::audio::ListAudioEndpoints(&endpoints, nullptr, &error)) << error;
    ASSERT_FALSE(endpoints.empty());
    // Entry 0 is the sink because outputs are listed before inputs, so its monitor cannot take
    // this place.
    EXPECT_EQ(endpoints[0].name, "nameless");
    EXPECT_EQ(endpoints[0].description, "Unknown (nameless)");
    // These call the helper directly: a given description is used as it stands, and a null one
    // falls back to the server name.
    EXPECT_EQ(plat::audio::EndpointDescription("Hall", "hall"), "Hall");
    EXPECT_EQ(plat::audio::EndpointDescription(nullptr, "hall"), "Unknown (hall)");
}

