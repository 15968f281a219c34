#pragma once
#include <atomic>
#include <cstdint>

namespace tessaly {

// The driver's trace level: lines of a higher level are not written. 3 when
// the library loads; set from "Diagnostic Level" when a driver object is made
// and whenever the value changes.
extern std::atomic<int32_t> g_diagnosticLevel;

// Levels used across the driver.
enum TraceLevel : int32_t {
    kTraceLevelChange = 0,
    kTraceFailure = 1,
    kTraceDevices = 2,
    kTraceOperations = 3,
    kTraceUndoneBuffers = 4,
    kTraceEmptyBuffers = 5,
};

// Writes one trace line to the debugger output (the process's standard
// error) when level is at most the diagnostic level:
// "HH:MM:SS.hh |    Tessaly | LL | text". Returns the diagnostic level.
int32_t DebugOut(int32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace tessaly
