/*
 * Runs FindAudioEndpointByName against a fixed list of endpoints, so no sound server is needed.
 * The first test goes through spellings that must resolve, with an empty name standing for the
 * default input; the second checks that a failed lookup returns false and leaves a usable message
 * in the error string.
 */
#include "recorder/engine/capture/AudioEndpointLookup.h"

#include <gtest/gtest.h>

using plat::audio::AudioEndpoint;

namespace {

std::vector<AudioEndpoint> Endpoints() {
    // The fourth value names the endpoint that carries this output's sound, here the next entry;
    // inputs leave it empty.
    AudioEndpoint speakers{AudioEndpoint::Kind::Output, "alsa_output.usb", "Far End Speakers", "alsa_output.usb.monitor",
                           false};
    AudioEndpoint monitor{AudioEndpoint::Kind::Input, "alsa_output.usb.monitor", "Monitor of Far End Speakers", "", true};
    AudioEndpoint mic{AudioEndpoint::Kind::Input, "alsa_input.usb", "Microphone(USB Audio)", "", false};
    AudioEndpoint line{AudioEndpoint::Kind::Input, "alsa_input.pci", "Line In", "", false};
    return {speakers, monitor, mic, line};
}

}  // namespace

// White space is ignored on both sides: the list has "Microphone(USB Audio)", yet the name asked
// for may have a space before the bracket, or a tab and doubled spaces.
TEST(AudioEndpointLookup, MatchesDescriptionsWithoutWhiteSpace) {
    plat::audio::AudioDefaults defaults{"alsa_input.pci", "alsa_output.usb"};
    struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"Microphone (USB Audio)", "alsa_input.usb"},
        {" Microphone\t(USB  Audio) ", "alsa_input.usb"},
        {"FarEndSpeakers", "alsa_output.usb"},
        {"Monitor of Far End Speakers", "alsa_output.usb.monitor"},
        {"", "alsa_input.pci"},  // the default input
    };
    for (const auto& c : cases) {
        FoundAudioEndpoint found;
        std::string error;
        ASSERT_TRUE(FindAudioEndpointByName(c.name, Endpoints(), defaults, &found, &error)) << c.name << error;
        EXPECT_EQ(found.endpoint.name, c.expected) << c.name;
        // The flag tells that the empty name chose the endpoint: "FarEndSpeakers" finds the
        // default output and still expects false.
        EXPECT_EQ(found.isDefault, std::string(c.name).empty()) << c.name;
    }
}

TEST(AudioEndpointLookup, AnUnknownNameFailsAndListsTheDevices) {
    FoundAudioEndpoint found;
    std::string error;
    // Letter case counts, as it does for the names people configure.
    EXPECT_FALSE(FindAudioEndpointByName("line in", Endpoints(), {}, &found, &error));
    EXPECT_NE(error.find("\"line in\""), std::string::npos) << error;
    EXPECT_NE(error.find("\"Far End Speakers\" (output)"), std::string::npos) << error;
    EXPECT_NE(error.find("\"Line In\" (input)"), std::string::npos) << error;
    EXPECT_FALSE(FindAudioEndpointByName("", Endpoints(), {}, &found, &error));  // no default input known
}
