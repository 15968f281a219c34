#pragma once
#include <string>

#include "platform/time/system_time.h"

// The trace line of the diagnostic bases:
// "hh:mm:ss.cc | <name, 10 wide, cut to 10> | <level, 2 digits> | <text>\r\n".
std::string FormatTraceLine(const plat::SystemTime& localTime, const std::string& name, int level,
                            const std::string& text);
// Writes a trace line to the debug output (standard error).
void WriteDebugOutput(const std::string& line);
