/*
 * Sends diagnostic lines to standard error and to one optional sink. Reportf formats and passes on
 * to Report, which prints and then calls Log; a single mutex guards the sink and its context.
 */
#include "platform/diag/diagnostics.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

namespace plat::diag {
namespace {

// Built on first use, so reports made during static initialisation find a working mutex.
std::mutex& SinkLock() {
    static std::mutex lock;
    return lock;
}
Sink g_sink = nullptr;
void* g_context = nullptr;

}  // namespace

void Log(const std::string& line) {
    std::lock_guard<std::mutex> guard(SinkLock());
    // Called with the lock held, which makes RemoveSink wait for it. A sink must therefore not
    // report or log itself: the mutex is not recursive.
    if (g_sink) g_sink(g_context, line);
}

void Report(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    Log(line);
}

void Reportf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring pass uses up args, so the writing pass needs its own copy.
    va_copy(again, args);
    const int size = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string line;
    if (size > 0) {
        std::vector<char> text(static_cast<size_t>(size) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        line.assign(text.data(), static_cast<size_t>(size));
    }
    va_end(again);
    Report(line);
}

bool InstallSink(Sink sink, void* context) {
    std::lock_guard<std::mutex> guard(SinkLock());
    if (g_sink) return false;
    g_sink = sink;
    g_context = context;
    return true;
}

void RemoveSink(void* context) {
    std::lock_guard<std::mutex> guard(SinkLock());
    if (g_sink && g_context == context) {
        g_sink = nullptr;
        g_context = nullptr;
    }
}

}  // namespace plat::diag
