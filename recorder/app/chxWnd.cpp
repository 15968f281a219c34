/*
 * Turns trace text into lines for the debug output and a bounded event list. DebugOut drops text
 * above the diagnostic level, formats the rest and passes it to AddEvent. That stores it under the
 * lock, which the readers take too, and then tells the parent.
 */
#include "recorder/app/chxWnd.h"

#include "platform/fmt/c_format.h"
#include "recorder/app/DiagnosticTrace.h"

chxWnd::chxWnd(const std::string& text) : windowName_(plat::Format("%s", text.c_str())) {}

int chxWnd::GetEventCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<int>(events_.size());
}

bool chxWnd::GetEvent(int index, CAuditEvent* out) const {
    std::lock_guard<std::mutex> guard(lock_);
    if (index < 0 || index >= static_cast<int>(events_.size())) return false;
    *out = *events_[static_cast<size_t>(index)];
    return true;
}

void chxWnd::DebugOut(int level, const std::string& text) {
    if (diagnosticLevel_ < level) return;
    // Read once, so the line and its event carry the same time.
    const plat::SystemTime now = plat::LocalSystemTimeNow();
    const std::string line = FormatTraceLine(now, windowName_, level, text);
    WriteDebugOutput(line);
    AddEvent(std::make_unique<CAuditEvent>(line, kEventSource, level, &now));
}

void chxWnd::AddEvent(std::unique_ptr<CAuditEvent> event) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (static_cast<int>(events_.size()) >= kMaxEvents) events_.pop_front();
        events_.push_back(std::move(event));
    }
    if (parent_ != plat::msg::kNoTarget) plat::msg::PostMessage(parent_, kNewEventMessage, 0, 0);
}
