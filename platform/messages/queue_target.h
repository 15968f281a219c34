#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/messages/message_target.h"

namespace plat::msg {

// The plain-queue backend: messages wait in a FIFO until the owning thread
// takes them with Get or Dispatch. Messages still queued when the target is
// destroyed are dropped and release their payloads.
class QueueTarget : public MessageTarget {
public:
    QueueTarget() = default;
    ~QueueTarget() override;

    // Takes the oldest message, waiting up to timeoutMs (-1: no limit, 0:
    // poll). False when none arrived in time.
    bool Get(Message* out, int timeoutMs);
    // Hands every message queued now to handler, oldest first, and returns
    // how many. Messages posted by the handler wait for the next call.
    int Dispatch(const std::function<void(Message&)>& handler);
    size_t Pending() const;

protected:
    void Accept(Message&& message) override;

private:
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::deque<Message> queue_;
};

}  // namespace plat::msg
