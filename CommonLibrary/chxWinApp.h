#pragma once
#include <string>

#include "CommonLibrary/AuditEventList.h"
#include "platform/messages/message.h"

// Base of the suite's application classes: a name and a diagnostic level
// for trace lines, the program's version text, and an audit-event list
// (AuditEventList: at most 1000, each new event announced to the main
// window with a posted 0x668); any thread may add and read events.
class chxWinApp {
public:
    explicit chxWinApp(std::string applicationName);
    virtual ~chxWinApp() = default;
    chxWinApp(const chxWinApp&) = delete;
    chxWinApp& operator=(const chxWinApp&) = delete;

    // Start-up before the event loop; false ends the program.
    virtual bool InitInstance() { return true; }
    // After the event loop (or a refused start); the program's exit code.
    virtual int ExitInstance() { return 0; }

    int GetDiagnosticLevel() const { return diagnosticLevel_; }
    const std::string& GetApplicationName() const { return applicationName_; }
    // Writes the trace line to the debug output when the diagnostic level is
    // at least level.
    void DebugOut(int level, const std::string& text) const;
    // The version text of "ver.dat" in the program's folder; "" when missing.
    static std::string GetHXVersion();

    // The main window that hears of new events; kNoTarget for none.
    void SetMainWindowTarget(plat::msg::TargetId window) { events_.SetListener(window); }
    // Takes the event (its message without carriage-return line-feed pairs).
    void AddEvent(CAuditEvent* event) { events_.Add(std::unique_ptr<CAuditEvent>(event)); }
    // An event of the text as it stands.
    void AddEvent(const std::string& text) { events_.Add(text); }
    int GetEventCount() const { return events_.Count(); }
    bool GetEvent(int index, CAuditEvent& out) const { return events_.Get(index, &out); }

private:
    const std::string applicationName_;
    int diagnosticLevel_ = 5;
    AuditEventList events_;
};
