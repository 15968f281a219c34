#include "platform/bus/tests/private_session_bus.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

extern char** environ;

namespace testsupport {

PrivateSessionBus::PrivateSessionBus() {
    int toChild[2], fromChild[2];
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
    const char* argv[] = {"dbus-run-session", "--", "sh", "-c",
                          "echo \"$DBUS_SESSION_BUS_ADDRESS\"; exec cat >/dev/null", nullptr};
    const int rc = posix_spawnp(&pid_, "dbus-run-session", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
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
    setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
}

PrivateSessionBus::~PrivateSessionBus() {
    if (keepAlive_ >= 0) close(keepAlive_);
    if (pid_ > 0) {
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

}  // namespace testsupport
