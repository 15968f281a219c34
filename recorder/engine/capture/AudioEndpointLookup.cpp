/*
 * Turns a configured device name into one endpoint of a given list, or into an error text a person
 * can act on. An empty name selects the default input by its server name; other names are compared
 * with the descriptions, both sides stripped by WithoutWhiteSpace. The result is written to found
 * on success and to error on failure, leaving the other untouched.
 */
#include "recorder/engine/capture/AudioEndpointLookup.h"

#include <cctype>

std::string WithoutWhiteSpace(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        // The cast matters: std::isspace is undefined for negative values, which bytes above 127
        // become where char is signed.
        if (!std::isspace(static_cast<unsigned char>(c))) out.push_back(c);
    }
    return out;
}

bool FindAudioEndpointByName(const std::string& name, const std::vector<plat::audio::AudioEndpoint>& endpoints,
                             const plat::audio::AudioDefaults& defaults, FoundAudioEndpoint* found,
                             std::string* error) {
    using plat::audio::AudioEndpoint;
    if (name.empty()) {
        for (const AudioEndpoint& endpoint : endpoints) {
            if (endpoint.kind == AudioEndpoint::Kind::Input && endpoint.name == defaults.defaultInput) {
                found->endpoint = endpoint;
                found->isDefault = true;
                found->role = kEndpointRoleConsole;
                return true;
            }
        }
        *error = "there is no default input";
        return false;
    }
    // A name made up of spaces alone is not empty, so it gets here and is not taken as the default
    // input.
    const std::string sought = WithoutWhiteSpace(name);
    for (const AudioEndpoint& endpoint : endpoints) {
        if (WithoutWhiteSpace(endpoint.description) == sought) {
            found->endpoint = endpoint;
            found->isDefault = false;
            found->role = kEndpointRoleConsole;
            return true;
        }
    }
    *error = "no audio device is named \"" + name + "\"; the devices are:";
    if (endpoints.empty()) *error += " none";
    for (const AudioEndpoint& endpoint : endpoints) {
        *error += std::string(" \"") + endpoint.description + "\" (" +
                  (endpoint.kind == AudioEndpoint::Kind::Output ? "output" : "input") + ")";
    }
    return false;
}
