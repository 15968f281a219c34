/*
 * Keeps a bounded queue of audit events and tells a listener about additions. Both Add forms end
 * in AddAsIs, the one place that trims the queue and posts the message.
 */
#include "CommonLibrary/AuditEventList.h"

#include "platform/messages/message_target.h"

void AuditEventList::Add(std::unique_ptr<CAuditEvent> event) {
    if (!event) return;
    std::string& m = event->message;
    // The search restarts from the beginning after each removal, so a pair formed by joining the
    // remains goes too: CR CR LF LF ends up empty.
    for (size_t at; (at = m.find("\r\n")) != std::string::npos;) m.erase(at, 2);
    AddAsIs(std::move(event));
}

void AuditEventList::Add(const std::string& text) { AddAsIs(std::make_unique<CAuditEvent>(text, "", 0, nullptr)); }

void AuditEventList::AddAsIs(std::unique_ptr<CAuditEvent> event) {
    if (!event) return;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Popping first keeps the size at kMaxEvents, and shifts the index of the remaining events
        // down by one.
        if (static_cast<int>(events_.size()) >= kMaxEvents) events_.pop_front();
        events_.push_back(std::move(event));
    }
    const plat::msg::TargetId listener = listener_.load();
    if (listener != plat::msg::kNoTarget) plat::msg::PostMessage(listener, kNewEventMessage, 0, 0);
}

int AuditEventList::Count() const {
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<int>(events_.size());
}

bool AuditEventList::Get(int index, CAuditEvent* out) const {
    std::lock_guard<std::mutex> guard(lock_);
    if (out == nullptr || index < 0 || index >= static_cast<int>(events_.size())) return false;
    out->Copy(*events_[static_cast<size_t>(index)]);
    return true;
}
