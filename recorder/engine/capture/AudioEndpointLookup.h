#pragma once
#include <string>
#include <vector>

#include "platform/audio/audio_endpoints.h"

// Endpoint roles of the capture clients; only the console role is used.
constexpr int kEndpointRoleConsole = 0;

struct FoundAudioEndpoint {
    plat::audio::AudioEndpoint endpoint;
    bool isDefault = false;  // the default input, followed when the user picks another
    int role = kEndpointRoleConsole;
};

// Finds the endpoint whose description equals name once every white-space
// character is removed from both ("Microphone (USB Audio)" finds
// "Microphone(USB Audio)"); outputs come first, then inputs, each in the
// server's order, and the first equal one is taken. An empty name means the
// default input. A name that matches nothing is an error whose text lists
// the endpoints there are: recording another device than the configured one
// would put the wrong voices in the record.
bool FindAudioEndpointByName(const std::string& name, const std::vector<plat::audio::AudioEndpoint>& endpoints,
                             const plat::audio::AudioDefaults& defaults, FoundAudioEndpoint* found,
                             std::string* error);
// The name without its white-space characters.
std::string WithoutWhiteSpace(const std::string& name);
