/*
 * Runs a D-Bus daemon for the lifetime of the object by starting dbus-run-session with a small
 * shell as its program. Launch reads the bus address that the shell prints and keeps the write end
 * of the shell's input in keepAlive_. The destructor closes that end, which lets the shell's cat,
 * and with it the session, finish. A step that fails on the way returns before address_ is set.
 */
#include "platform/bus/tests/private_session_bus.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

extern char** environ;

namespace testsupport {

namespace {
// The standard session bus, with every user admitted.
constexpr const char* kAdmitAllConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// The config above, with owning refusedName denied to everyone.
std::string WriteAdmitAllConfig(const std::string& refusedName = {}) {
    char path[] = "/tmp/tamberlo-bus-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return {};
    std::string text = kAdmitAllConfig;
    // The deny goes in after the allow rules, since the last matching rule of a policy decides.
    if (!refusedName.empty())
        text.insert(text.find("  </policy>"), "    <deny own=\"" + refusedName + "\"/>\n");
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    if (!written) {
        unlink(path);
        return {};
    }
    return path;
}
}  // namespace

PrivateSessionBus::PrivateSessionBus(bool admitOtherUsers) {
    if (admitOtherUsers) {
        configFile_ = WriteAdmitAllConfig();
        if (configFile_.empty()) return;
    }
    Launch(true);
}

// Leaves DBUS_SESSION_BUS_ADDRESS as it is, so this bus is reached through its own address.
PrivateSessionBus::PrivateSessionBus(const std::string& refusedName) {
    configFile_ = WriteAdmitAllConfig(refusedName);
    if (!configFile_.empty()) Launch(false);
}

void PrivateSessionBus::Launch(bool becomeSessionBus) {
    std::string configArgument;
    if (!configFile_.empty()) configArgument = "--config-file=" + configFile_;
    int toChild[2], fromChild[2];
    // Close-on-exec keeps the parent's ends out of the child. If the child kept toChild[1], cat
    // would never see its input close; the copies made by dup2 below stay open.
    if (pipe2(toChild, O_CLOEXEC) != 0) return;
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
        close(toChild[0]);
        close(toChild[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    // The shell prints the bus address and then holds the session open until
    // its input closes.
    std::vector<const char*> argv = {"dbus-run-session"};
    if (!configArgument.empty()) argv.push_back(configArgument.c_str());
    for (const char* a : {"--", "sh", "-c", "echo \"$DBUS_SESSION_BUS_ADDRESS\"; exec cat >/dev/null"}) argv.push_back(a);
    argv.push_back(nullptr);
    const int rc =
        posix_spawnp(&pid_, "dbus-run-session", &actions, nullptr, const_cast<char**>(argv.data()), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    // With this copy closed, the read below can end when the child exits without printing a line.
    close(fromChild[1]);
    keepAlive_ = toChild[1];
    if (rc != 0) {
        pid_ = -1;
        close(fromChild[0]);
        return;
    }
    std::string line;
    char c;
    while (read(fromChild[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    close(fromChild[0]);
    if (line.empty()) return;
    address_ = line;
    // Programs started later, and session bus connections not yet made in this process, then use
    // this bus.
    if (becomeSessionBus) setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
}

PrivateSessionBus::~PrivateSessionBus() {
    // Must come before waitpid, which would otherwise wait for a session that is still held open.
    if (keepAlive_ >= 0) close(keepAlive_);
    if (pid_ > 0) {
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    if (!configFile_.empty()) unlink(configFile_.c_str());
}

}  // namespace testsupport
