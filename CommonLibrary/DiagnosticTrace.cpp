/*
 * Formats trace lines with a fixed-width prefix and writes finished lines to standard error.
 */
#include "CommonLibrary/DiagnosticTrace.h"

#include <cstdio>

#include "platform/fmt/c_format.h"

std::string FormatTraceLine(const plat::SystemTime& t, const std::string& name, int level, const std::string& text) {
    // Milliseconds are divided by 10 to give hundredths: 987 prints as 98.
    return plat::Format("%02d:%02d:%02d.%.2d | %10.10s | %02d | %s\r\n", t.wHour, t.wMinute, t.wSecond,
                        t.wMilliseconds / 10, name.c_str(), level, text.c_str());
}

void WriteDebugOutput(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
}
