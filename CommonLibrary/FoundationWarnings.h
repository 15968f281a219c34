#pragma once
#include <string>

// Warnings from the foundation's own machinery (workers, log files) that has
// no loggable object of its own, reported as "WARNING: text" through the
// platform's diagnostic lines (plat::diag): standard error and, once the
// process's root loggable object has installed its sink, the process log.
// The sink receives the platform's and the engine's lines as well.
void ReportFoundationWarning(const std::string& text);

using FoundationWarningSink = void (*)(void* context, const std::string& line);
// Installs the sink unless one is installed; true when it was installed.
bool InstallFoundationWarningSink(FoundationWarningSink sink, void* context);
// Removes the sink installed with this context, if it is the one installed.
// Waits until no report is using it, so the context may be destroyed after.
void RemoveFoundationWarningSink(void* context);
