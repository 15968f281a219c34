#pragma once
#include <string>

namespace plat::bus {

// Whether the session bus this process would use (DBUS_SESSION_BUS_ADDRESS)
// answers within timeoutMs: its daemon takes a connection, completes the
// handshake and answers Hello, as a program's first call. Asked over a
// socket of its own, so the wait is bounded (the bus library waits 25 s on
// each call, and Qt makes its first calls while a program's first widgets
// are made, for its accessibility bridge). True when no address is set or
// none of its addresses is a local socket this can ask (the program finds
// out itself); false with why.
bool SessionBusAnswers(int timeoutMs, std::string* why);

// The address that makes the bus library give up at once, for a program
// that goes on without a bus that does not answer.
inline constexpr const char* kNoSessionBusAddress = "disabled:";

}  // namespace plat::bus
