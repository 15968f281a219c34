#include "asiodriver/debug_out.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>
#include <sys/time.h>

#include "platform/fmt/c_format.h"

namespace tessaly {

std::atomic<int32_t> g_diagnosticLevel{3};

int32_t DebugOut(int32_t level, const char* format, ...) {
    int32_t current = g_diagnosticLevel.load(std::memory_order_relaxed);
    if (level > current) return current;
    va_list args;
    va_start(args, format);
    std::string text = plat::FormatV(format, args);
    va_end(args);
    // The texts end in CR LF as the system's debugger output wants; a Linux
    // stream ends its lines with LF alone.
    std::string line;
    for (char c : text) {
        if (c != '\r') line += c;
    }
    if (line.empty() || line.back() != '\n') line += '\n';

    struct timeval now {};
    ::gettimeofday(&now, nullptr);
    struct tm local {};
    time_t seconds = now.tv_sec;
    ::localtime_r(&seconds, &local);
    std::string out = plat::Format("%02d:%02d:%02d.%02d | %10.10s | %02d | %s", local.tm_hour, local.tm_min,
                                   local.tm_sec, static_cast<int>(now.tv_usec / 10000), "Tessaly", level,
                                   line.c_str());
    std::fwrite(out.data(), 1, out.size(), stderr);
    return current;
}

}  // namespace tessaly
