#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "CommonLibrary/AuditEvent.h"
#include "platform/messages/message.h"

// The audit events of an application or window base class: at most 1000,
// oldest first (the 1001st drops the oldest), safe from any thread. Each add
// posts 1640 (0x668), wParam and lParam 0, to the listener after the list's
// lock is released; without a listener nothing is posted.
class AuditEventList {
public:
    static constexpr int kMaxEvents = 1000;
    static constexpr uint32_t kNewEventMessage = 0x668;

    void SetListener(plat::msg::TargetId listener) { listener_ = listener; }
    plat::msg::TargetId GetListener() const { return listener_; }
    // Takes the event; every carriage-return line-feed pair is removed from
    // its message.
    void Add(std::unique_ptr<CAuditEvent> event);
    // A new event of text as it stands: no source, level 0, now.
    void Add(const std::string& text);
    // Takes the event with its message as it stands (trace lines keep their
    // line ends).
    void AddAsIs(std::unique_ptr<CAuditEvent> event);
    int Count() const;
    // A copy of event index (0 the oldest); false, out untouched, for an
    // index outside the list (negative included).
    bool Get(int index, CAuditEvent* out) const;

private:
    mutable std::mutex lock_;
    std::deque<std::unique_ptr<CAuditEvent>> events_;
    std::atomic<plat::msg::TargetId> listener_{plat::msg::kNoTarget};
};
