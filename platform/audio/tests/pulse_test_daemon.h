#pragma once
#include <string>
#include <vector>

#include "platform/proc/process.h"

namespace testsupport {

// A private sound server for one test process: its runtime, state and home
// folders are a fresh temporary folder, and the environment of this process
// points every client there (with autospawn off), so tests never touch a
// user's sound server. Modules are loaded as the arguments of "-L".
class PulseTestDaemon {
public:
    PulseTestDaemon();
    ~PulseTestDaemon();
    PulseTestDaemon(const PulseTestDaemon&) = delete;
    PulseTestDaemon& operator=(const PulseTestDaemon&) = delete;

    // False with the reason when the server program is missing or does not
    // answer within 10 s.
    bool Start(const std::vector<std::string>& modules, std::string* error);
    void Stop();
    // Points this process's clients at the private folder (Start does it too);
    // with no server started they find none.
    void SetEnvironment();
    // Runs pactl with the arguments against this server; true on exit code 0.
    bool Pactl(const std::vector<std::string>& arguments);
    const std::string& Folder() const { return folder_; }

private:
    std::string folder_;
    plat::proc::ChildProcess daemon_;
};

// The modules of a meeting room: a microphone described as
// "Microphone(USB Audio)" and loudspeakers described as "Far_End_Speakers"
// (sink "far"), each fed a sine of its own frequency.
std::vector<std::string> MicrophoneAndFarEndModules(int microphoneHz, int farEndHz);
// Silent devices to list: two outputs described as "Hall_Speakers" and
// "Booth_Speakers" (sinks "hall" and "booth") and one input described as
// "Bench_Microphone" (source "bench").
std::vector<std::string> TwoOutputsAndOneInputModules();

}  // namespace testsupport
