#pragma once
#include <initializer_list>
#include <span>

#include "platform/sync/timeout.h"

namespace plat {

enum class EventReset { Manual, Auto };

// A signal that threads wait on. A manual-reset event stays signalled until
// Reset; an auto-reset event wakes exactly one wait and then clears itself.
// Several Set calls before a wait therefore wake an auto-reset wait once.
class Event {
public:
    explicit Event(EventReset reset, bool initiallySignalled = false);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    // The state without consuming it.
    bool IsSet() const;
    // True when signalled within timeoutMs (kInfinite: no limit, 0: poll).
    // An auto-reset event is cleared by the wait that sees it.
    bool Wait(int timeoutMs = kInfinite);

private:
    friend int WaitAny(std::span<Event* const> events, int timeoutMs);
    struct Waiter;
    // A waiter's registration on one event: an intrusive list node that lives
    // on the waiting thread's stack, so a wait allocates nothing.
    struct WaitLink {
        Waiter* waiter = nullptr;
        WaitLink* prev = nullptr;
        WaitLink* next = nullptr;
    };
    // Called with the process-wide event lock held.
    bool ConsumeLocked();
    void WakeWaitersLocked();
    void LinkLocked(WaitLink* link);
    void UnlinkLocked(WaitLink* link);

    const bool manual_;
    bool signalled_;
    WaitLink* waiters_ = nullptr;
};

// Waits until one of the events is signalled and returns its index; when
// several are signalled the lowest index wins (put the stop event first), and
// only that event is consumed. Returns kWaitTimeout when none is signalled
// within timeoutMs, and at once for an empty list. Null entries are never
// signalled. An event must outlive every wait on it.
int WaitAny(std::span<Event* const> events, int timeoutMs = kInfinite);
inline int WaitAny(std::initializer_list<Event*> events, int timeoutMs = kInfinite) {
    return WaitAny(std::span<Event* const>(events.begin(), events.size()), timeoutMs);
}

}  // namespace plat
