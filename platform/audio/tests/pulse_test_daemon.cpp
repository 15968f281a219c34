/*
 * Runs PulseAudio as a child process inside a temporary folder and points this process's clients
 * at it through environment variables. Start sets the environment, launches the server with the
 * given modules and then lists endpoints until the server answers or dies. Stop ends the child,
 * and the destructor stops it before deleting the folder.
 */
#include "platform/audio/tests/pulse_test_daemon.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/audio/audio_endpoints.h"
#include "tools/testsupport/wait_until.h"

namespace testsupport {

namespace {
// Looks in fixed folders and not in PATH. The result is empty when no executable is found, which
// Start reports as not installed.
std::string FindProgram(const std::string& name) {
    for (const char* folder : {"/usr/bin", "/bin", "/usr/local/bin"}) {
        std::string path = std::string(folder) + "/" + name;
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    return "";
}
}  // namespace

PulseTestDaemon::PulseTestDaemon() {
    // mkdtemp writes the chosen name over the X's, so the pattern must be a writable array. If it
    // fails, folder_ stays empty and Start refuses.
    char pattern[] = "/tmp/tamberlo-pulse-XXXXXX";
    if (mkdtemp(pattern) != nullptr) folder_ = pattern;
}

PulseTestDaemon::~PulseTestDaemon() {
    Stop();
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

bool PulseTestDaemon::Start(const std::vector<std::string>& modules, std::string* error) {
    std::string program = FindProgram("pulseaudio");
    if (program.empty()) {
        *error = "pulseaudio is not installed";
        return false;
    }
    if (folder_.empty()) {
        *error = "no temporary folder";
        return false;
    }
    SetEnvironment();

    // "-n" leaves out the default startup script, so only the modules named here are loaded; that
    // is why the protocol module clients connect through is listed too.
    std::vector<std::string> arguments = {
        "--daemonize=no", "-n", "--exit-idle-time=-1", "--use-pid-file=false", "--disallow-exit=false",
        "--log-target=file:" + folder_ + "/daemon.log", "-L", "module-native-protocol-unix"};
    // Root may run a per-user server only when it asks for it explicitly.
    if (geteuid() == 0) arguments.insert(arguments.begin(), "--system=false");
    for (const std::string& module : modules) {
        arguments.push_back("-L");
        arguments.push_back(module);
    }
    if (!daemon_.Start(program, arguments)) {
        *error = "cannot start " + program;
        return false;
    }
    std::string reason;
    bool up = false;
    // Also ends when the child exits, for instance over a module it cannot load, instead of
    // waiting out the time. up then tells the two endings apart.
    testsupport::WaitUntil([&] {
        std::vector<plat::audio::AudioEndpoint> endpoints;
        up = plat::audio::ListAudioEndpoints(&endpoints, nullptr, &reason, 1000);
        return up || !daemon_.IsRunning();
    });
    if (up) return true;
    *error = "the sound server did not come up (" + reason + "); see " + folder_ + "/daemon.log";
    Stop();
    return false;
}

void PulseTestDaemon::SetEnvironment() {
    chmod(folder_.c_str(), 0700);
    std::string clientConfig = folder_ + "/client.conf";
    std::ofstream(clientConfig) << "autospawn = no\n";
    // These replace existing values for the whole process and stay set after Stop.
    setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
    setenv("PULSE_RUNTIME_PATH", (folder_ + "/pulse").c_str(), 1);
    setenv("PULSE_STATE_PATH", (folder_ + "/state").c_str(), 1);
    setenv("PULSE_CLIENTCONFIG", clientConfig.c_str(), 1);
    setenv("HOME", folder_.c_str(), 1);
    // PULSE_SERVER would take precedence over the runtime folder and lead clients to another
    // server.
    unsetenv("PULSE_SERVER");

}

void PulseTestDaemon::Stop() {
    if (daemon_.Pid() > 0) daemon_.Terminate(3000);
}

bool PulseTestDaemon::Pactl(const std::vector<std::string>& arguments) {
    plat::proc::ChildProcess pactl;
    if (!pactl.Start(FindProgram("pactl"), arguments)) return false;
    return pactl.Wait(10000) && pactl.ExitCode() == 0;
}

std::vector<std::string> MicrophoneAndFarEndModules(int microphoneHz, int farEndHz) {
    // The microphone is a chain: a sine plays into "micfeed", and "mic" remaps that sink's
    // monitor. Each module comes after the one it names. The inner quotes keep the space in the
    // description from ending the property.
    return {"module-null-sink sink_name=far sink_properties=device.description=Far_End_Speakers",
            "module-sine sink=far frequency=" + std::to_string(farEndHz), "module-null-sink sink_name=micfeed",
            "module-sine sink=micfeed frequency=" + std::to_string(microphoneHz),
            "module-remap-source source_name=mic master=micfeed.monitor "
            "source_properties=\"device.description='Microphone(USB Audio)'\""};
}

std::vector<std::string> TwoOutputsAndOneInputModules() {
    return {"module-null-sink sink_name=hall sink_properties=device.description=Hall_Speakers",
            "module-null-sink sink_name=booth sink_properties=device.description=Booth_Speakers",
            "module-null-source source_name=bench description=Bench_Microphone"};
}

}  // namespace testsupport
