#pragma once
#include <cstdint>
#include <string_view>

#include "platform/messages/message.h"

namespace plat::msg {

// Something messages are posted to, like a window: posting never blocks on
// the receiver and delivery is in posting order. A target is reached through
// its id, so a poster may outlive it; a message posted after the target is
// gone is dropped and releases what it carried.
//
// Backends derive from this: the plain-queue backend (QueueTarget) for
// objects without a GUI thread, a GUI backend that delivers on the GUI thread.
class MessageTarget {
public:
    MessageTarget();
    virtual ~MessageTarget();
    MessageTarget(const MessageTarget&) = delete;
    MessageTarget& operator=(const MessageTarget&) = delete;

    // The target's id. The target becomes reachable when its id is first
    // asked for, that is once it is fully built.
    TargetId Id() const;

protected:
    // Takes one posted message. Runs on the posting thread while the target
    // registry is locked: queue the message and return; never post from here.
    virtual void Accept(Message&& message) = 0;
    // Stops delivery: once it returns no Accept runs or will run. A derived
    // class calls it first in its destructor, before its own members go.
    void Detach();

private:
    friend bool PostMessage(TargetId, uint32_t, WParam, LParam, Payload);
    enum class State { Unpublished, Attached, Detached };
    const TargetId id_;
    mutable State state_ = State::Unpublished;
};

// Queues a message for the target; false (and the payload released) when the
// target does not exist or no longer exists.
bool PostMessage(TargetId target, uint32_t id, WParam wParam, LParam lParam, Payload payload = {});

// Registered message ids: the same name gives the same id for the life of the
// process (names compared ignoring ASCII case), different names different
// ids, from kFirstRegisteredMessage upward. 0 for an empty name or when the
// range is used up.
constexpr uint32_t kFirstRegisteredMessage = 0xC000;
constexpr uint32_t kLastRegisteredMessage = 0xFFFF;
uint32_t RegisterMessage(std::string_view name);

}  // namespace plat::msg
