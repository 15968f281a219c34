#pragma once
#include <string>
#include <sys/types.h>

namespace testsupport {

// A D-Bus session bus of the test's own, started with dbus-run-session and
// made this process's session bus (DBUS_SESSION_BUS_ADDRESS) before anything
// connects. The bus ends with the object.
class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool Ok() const { return !address_.empty(); }
    const std::string& Address() const { return address_; }

private:
    pid_t pid_ = -1;
    int keepAlive_ = -1;
    std::string address_;
};

}  // namespace testsupport
