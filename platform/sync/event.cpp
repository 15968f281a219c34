#include "platform/sync/event.h"

#include <cassert>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/sync/deadline.h"

namespace plat {
namespace {

// One lock guards the state of every event. A wait on several events can then
// look at all of them and register on all of them in one step, so a Set that
// races the wait is either seen by the look or wakes the registered waiter:
// no wake-up is lost.
std::mutex g_eventLock;

}  // namespace

// A waiting thread; registered on every event it waits on, so a Set on any of
// them wakes it.
struct Event::Waiter {
    std::condition_variable cv;
};

Event::Event(EventReset reset, bool initiallySignalled)
    : manual_(reset == EventReset::Manual), signalled_(initiallySignalled) {}

Event::~Event() {
    std::lock_guard lock(g_eventLock);
    assert(waiters_ == nullptr && "an event was destroyed while a thread waited on it");
}

void Event::Set() {
    std::lock_guard lock(g_eventLock);
    signalled_ = true;
    WakeWaitersLocked();
}

void Event::Reset() {
    std::lock_guard lock(g_eventLock);
    signalled_ = false;
}

bool Event::IsSet() const {
    std::lock_guard lock(g_eventLock);
    return signalled_;
}

bool Event::Wait(int timeoutMs) {
    Event* self = this;
    return WaitAny(std::span<Event* const>(&self, 1), timeoutMs) == 0;
}

bool Event::ConsumeLocked() {
    if (!signalled_)
        return false;
    if (!manual_)
        signalled_ = false;
    return true;
}

void Event::WakeWaitersLocked() {
    // Every waiter is woken, also for an auto-reset event: a waiter may leave
    // with another of its events, and the one that re-checks first takes the
    // signal while the others go back to sleep.
    for (WaitLink* link = waiters_; link != nullptr; link = link->next)
        link->waiter->cv.notify_one();
}

void Event::LinkLocked(WaitLink* link) {
    link->prev = nullptr;
    link->next = waiters_;
    if (waiters_)
        waiters_->prev = link;
    waiters_ = link;
}

void Event::UnlinkLocked(WaitLink* link) {
    if (link->prev)
        link->prev->next = link->next;
    else
        waiters_ = link->next;
    if (link->next)
        link->next->prev = link->prev;
    link->prev = link->next = nullptr;
}

int WaitAny(std::span<Event* const> events, int timeoutMs) {
    if (events.empty())
        return kWaitTimeout;
    const detail::Deadline deadline(timeoutMs);

    std::unique_lock lock(g_eventLock);
    auto takeLowestSignalled = [&]() -> int {
        for (size_t i = 0; i < events.size(); ++i) {
            if (events[i] && events[i]->ConsumeLocked())
                return static_cast<int>(i);
        }
        return kWaitTimeout;
    };

    int index = takeLowestSignalled();
    if (index != kWaitTimeout || deadline.Passed())
        return index;

    Event::Waiter waiter;
    // Waits on a few events keep their links on the stack; only an unusually
    // long list of events needs an allocation.
    constexpr size_t kLinksOnStack = 8;
    Event::WaitLink stackLinks[kLinksOnStack];
    std::vector<Event::WaitLink> heapLinks;
    Event::WaitLink* links = stackLinks;
    if (events.size() > kLinksOnStack) {
        heapLinks.resize(events.size());
        links = heapLinks.data();
    }
    for (size_t i = 0; i < events.size(); ++i) {
        if (events[i]) {
            links[i].waiter = &waiter;
            events[i]->LinkLocked(&links[i]);
        }
    }
    for (;;) {
        deadline.WaitOn(waiter.cv, lock);
        index = takeLowestSignalled();
        if (index != kWaitTimeout || deadline.Passed())
            break;
    }
    for (size_t i = 0; i < events.size(); ++i) {
        if (events[i])
            events[i]->UnlinkLocked(&links[i]);
    }
    return index;
}

}  // namespace plat
