#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/messages/message.h"

namespace plat::msg {
class QtTarget;
class QueueTarget;
}  // namespace plat::msg

namespace ferrand {

// The player's own window: the message target its devices' notices go to,
// handled on the thread that created it. On a thread that runs a Qt event
// loop it is a Qt target (messages are handled by that loop); elsewhere a
// plain queue that the creating thread empties with Dispatch.
class FerrandWindow {
public:
    using Handler = std::function<void(uint32_t id, plat::msg::WParam, plat::msg::LParam)>;

    FerrandWindow(std::initializer_list<uint32_t> ids, Handler handler);
    ~FerrandWindow();
    FerrandWindow(const FerrandWindow&) = delete;
    FerrandWindow& operator=(const FerrandWindow&) = delete;

    plat::msg::TargetId Id() const { return id_; }
    bool IsQueue() const { return queue_ != nullptr; }
    // Plain queue: handles the messages waiting now, first waiting up to
    // timeoutMs for one; how many were handled. 0 with a Qt target.
    int Dispatch(int timeoutMs);

private:
    Handler handler_;
    std::unique_ptr<plat::msg::QtTarget> qt_;
    std::unique_ptr<plat::msg::QueueTarget> queue_;
    plat::msg::TargetId id_ = plat::msg::kNoTarget;
};

}  // namespace ferrand
