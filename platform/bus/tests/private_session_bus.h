#pragma once
#include <string>
#include <sys/types.h>

namespace testsupport {

// A D-Bus session bus of the test's own, started with dbus-run-session and
// made this process's session bus (DBUS_SESSION_BUS_ADDRESS) before anything
// connects. The bus ends with the object.
//
// admitOtherUsers lets processes of any user connect (a session bus admits
// only its own user), so a test can check that a program refuses what
// another user sends it.
class PrivateSessionBus {
public:
    explicit PrivateSessionBus(bool admitOtherUsers = false);
    // A second bus, not made the session bus, on which nobody may own
    // refusedName: reached through Address().
    explicit PrivateSessionBus(const std::string& refusedName);
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool Ok() const { return !address_.empty(); }
    const std::string& Address() const { return address_; }

private:
    void Launch(bool becomeSessionBus);

    pid_t pid_ = -1;
    int keepAlive_ = -1;
    std::string address_;
    std::string configFile_;
};

}  // namespace testsupport
