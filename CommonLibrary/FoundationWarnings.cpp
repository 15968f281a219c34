#include "CommonLibrary/FoundationWarnings.h"

#include <cstdio>
#include <mutex>

namespace {

std::mutex& SinkLock() {
    static std::mutex lock;
    return lock;
}
FoundationWarningSink g_sink = nullptr;
void* g_context = nullptr;

}  // namespace

void ReportFoundationWarning(const std::string& text) {
    std::fprintf(stderr, "WARNING: %s\n", text.c_str());
    std::lock_guard<std::mutex> guard(SinkLock());
    if (g_sink) g_sink(g_context, text);
}

bool InstallFoundationWarningSink(FoundationWarningSink sink, void* context) {
    std::lock_guard<std::mutex> guard(SinkLock());
    if (g_sink) return false;
    g_sink = sink;
    g_context = context;
    return true;
}

void RemoveFoundationWarningSink(void* context) {
    std::lock_guard<std::mutex> guard(SinkLock());
    if (g_sink && g_context == context) {
        g_sink = nullptr;
        g_context = nullptr;
    }
}
