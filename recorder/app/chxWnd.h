#pragma once
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "CommonLibrary/AuditEvent.h"
#include "platform/messages/message_target.h"

// Base of windows that keep a diagnostic trace: trace lines at or below the
// diagnostic level go to the debug output and into an audit-event list of
// at most 1000 entries (the oldest dropped); each new event is announced to
// the parent with a posted 0x668. DebugOut may be called from any thread.
class chxWnd {
public:
    static constexpr int kMaxEvents = 1000;
    static constexpr uint32_t kNewEventMessage = 0x668;
    static constexpr const char* kEventSource = "HXVIDEOCAP_SVR";

    explicit chxWnd(const std::string& text);
    virtual ~chxWnd() = default;
    chxWnd(const chxWnd&) = delete;
    chxWnd& operator=(const chxWnd&) = delete;

    // The parent that hears of new events; kNoTarget for none.
    void SetParentTarget(plat::msg::TargetId parent) { parent_ = parent; }
    int GetDiagnosticLevel() const { return diagnosticLevel_; }
    const std::string& GetWindowName() const { return windowName_; }
    int GetEventCount() const;
    // A copy of event index (oldest first); false when there is none.
    bool GetEvent(int index, CAuditEvent* out) const;
    void DebugOut(int level, const std::string& text);

private:
    void AddEvent(std::unique_ptr<CAuditEvent> event);

    const std::string windowName_;
    int diagnosticLevel_ = 5;
    plat::msg::TargetId parent_ = plat::msg::kNoTarget;
    mutable std::mutex lock_;
    std::deque<std::unique_ptr<CAuditEvent>> events_;
};
