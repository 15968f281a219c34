/*
 * Keeps posted messages in a deque under one mutex: Accept appends and wakes a waiting Get, which
 * takes one message, while Dispatch takes the whole deque.
 */
#include "platform/messages/queue_target.h"

#include <chrono>

namespace plat::msg {

QueueTarget::~QueueTarget() {
    Detach();
    // queue_ goes with the object; each message left releases its payload.
}

void QueueTarget::Accept(Message&& message) {
    {
        std::lock_guard<std::mutex> guard(m_);
        queue_.push_back(std::move(message));
    }
    cv_.notify_one();
}

bool QueueTarget::Get(Message* out, int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_);
    // Checked before sleeping and after each wake, so an earlier post or a spurious wake is
    // handled.
    auto ready = [this] { return !queue_.empty(); };
    if (timeoutMs < 0) {
        cv_.wait(lock, ready);
    } else if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) {
        return false;
    }
    *out = std::move(queue_.front());
    queue_.pop_front();
    return true;
}

int QueueTarget::Dispatch(const std::function<void(Message&)>& handler) {
    std::deque<Message> batch;
    {
        std::lock_guard<std::mutex> guard(m_);
        // Swapping lets the handler run without m_ held, so it can post to this same target
        // without deadlock.
        batch.swap(queue_);
    }
    int handled = 0;
    for (Message& message : batch) {
        handler(message);
        ++handled;
    }
    return handled;
}

size_t QueueTarget::Pending() const {
    std::lock_guard<std::mutex> guard(m_);
    return queue_.size();
}

}  // namespace plat::msg
