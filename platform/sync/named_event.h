#pragma once
#include <semaphore.h>

#include <string>

#include "platform/sync/timeout.h"

namespace plat {

// An auto-reset event that other processes of the same user can open by
// name. It is a POSIX named semaphore: the name is made safe for one (no "/",
// no control characters, at most 200 bytes) and carries the user id, so two
// users never share an event. A semaphore counts, an event does not: Set
// leaves the count at one however often it is called, so a wait consumes
// every Set made before it, as an auto-reset event does.
class NamedEvent {
public:
    NamedEvent() = default;
    ~NamedEvent();
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;

    // Creates the event (not signalled) or opens the one that exists. The
    // creator removes the name when it closes; processes that have the event
    // open keep it. False, with the reason in LastError(), when the system
    // refuses.
    bool Create(const std::string& name);
    // Opens an event another process created; false when there is none.
    bool Open(const std::string& name);
    void Close();
    bool IsOpen() const { return sem_ != nullptr; }

    bool Set();
    // True when signalled within timeoutMs (kInfinite: no limit, 0: poll);
    // the wait that sees the signal consumes it.
    bool Wait(int timeoutMs = kInfinite);

    const std::string& LastError() const { return error_; }
    // The system name the event has: "/tamberlo.<uid>.<safe name>".
    static std::string SystemName(const std::string& name);

private:
    bool OpenWith(const std::string& name, bool create);

    sem_t* sem_ = nullptr;
    std::string systemName_;
    bool owner_ = false;
    std::string error_;
};

}  // namespace plat
