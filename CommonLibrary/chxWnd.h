#pragma once
#include <memory>
#include <string>

#include "CommonLibrary/AuditEventList.h"
#include "platform/messages/message.h"

// Base of windows that keep a diagnostic trace: trace lines at or below the
// diagnostic level go to the debug output and into the window's audit-event
// list (AuditEventList: at most 1000, each new event announced to the
// parent with a posted 0x668). Any thread may trace, add and read.
class chxWnd {
public:
    static constexpr int kMaxEvents = AuditEventList::kMaxEvents;
    static constexpr uint32_t kNewEventMessage = AuditEventList::kNewEventMessage;
    static constexpr const char* kEventSource = "HXVIDEOCAP_SVR";

    explicit chxWnd(const std::string& text);
    virtual ~chxWnd() = default;
    chxWnd(const chxWnd&) = delete;
    chxWnd& operator=(const chxWnd&) = delete;

    // The parent that hears of new events; kNoTarget for none.
    void SetParentTarget(plat::msg::TargetId parent) { events_.SetListener(parent); }
    int GetDiagnosticLevel() const { return diagnosticLevel_; }
    const std::string& GetWindowName() const { return windowName_; }
    // Takes the event (its message without carriage-return line-feed pairs).
    void AddEvent(CAuditEvent* event) { events_.Add(std::unique_ptr<CAuditEvent>(event)); }
    // An event of the text as it stands.
    void AddEvent(const std::string& text) { events_.Add(text); }
    int GetEventCount() const { return events_.Count(); }
    // A copy of event index (oldest first); false when there is none.
    bool GetEvent(int index, CAuditEvent* out) const { return events_.Get(index, out); }
    bool GetEvent(int index, CAuditEvent& out) const { return events_.Get(index, &out); }
    void DebugOut(int level, const std::string& text);

private:
    const std::string windowName_;
    int diagnosticLevel_ = 5;
    AuditEventList events_;
};
