/*
 * Formats an accepted trace request once and hands the same line, with the same local time, first
 * to the debug output and then to the event list.
 */
#include "CommonLibrary/chxWnd.h"

#include "CommonLibrary/DiagnosticTrace.h"
#include "platform/fmt/c_format.h"

chxWnd::chxWnd(const std::string& text) : windowName_(plat::Format("%s", text.c_str())) {}

void chxWnd::DebugOut(int level, const std::string& text) {
    if (diagnosticLevel_ < level) return;
    const plat::SystemTime now = plat::LocalSystemTimeNow();
    const std::string line = FormatTraceLine(now, windowName_, level, text);
    WriteDebugOutput(line);
    events_.AddAsIs(std::make_unique<CAuditEvent>(line, kEventSource, level, &now));
}
