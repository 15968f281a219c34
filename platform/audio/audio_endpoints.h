#pragma once
#include <string>
#include <vector>

namespace plat::audio {

// A device of the sound server as a user sees it. Inputs are sources
// (microphones, line inputs, and the monitors of outputs); outputs are sinks,
// whose monitor source carries what is played on them.
struct AudioEndpoint {
    enum class Kind { Input, Output };
    Kind kind = Kind::Input;
    std::string name;         // the server's name, used to open streams
    // The name people see and configure: the server's description, or
    // "Unknown (<name>)" for an endpoint that has none.
    std::string description;
    std::string monitorSource;  // outputs: the source that records what they play
    bool isMonitor = false;     // inputs: the monitor of an output
};

struct AudioDefaults {
    std::string defaultInput;   // server name of the default source
    std::string defaultOutput;  // server name of the default sink
};

// Every output, then every input, each in the server's index order. False with
// the reason in *error (and the server library's error code in *errorCode)
// when the server cannot be reached in timeoutMs (*connected false) or does
// not list its devices in that time (*connected true).
bool ListAudioEndpoints(std::vector<AudioEndpoint>* out, AudioDefaults* defaults, std::string* error,
                        int timeoutMs = 5000, int* errorCode = nullptr, bool* connected = nullptr);

// The name people see for an endpoint of that description and server name.
inline std::string EndpointDescription(const char* description, const char* name) {
    if (description != nullptr && *description != '\0') return description;
    return std::string("Unknown (") + (name != nullptr ? name : "") + ")";
}

}  // namespace plat::audio
