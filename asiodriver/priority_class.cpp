#include "asiodriver/priority_class.h"

#include <strings.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace tessaly {
namespace {

// The nice offset of the configured class; 0 is "NORMAL".
std::atomic<int> g_classNice{0};

}  // namespace

bool NiceValueOfPriorityClass(const std::string& name, int* nice) {
    // No realtime scheduling: a setting anyone with write access to the store
    // can change must not be able to starve the machine.
    static const struct {
        const char* name;
        int nice;
    } kClasses[] = {{"REALTIME", -20}, {"HIGH", -10},        {"ABOVE NORMAL", -5},
                    {"NORMAL", 0},     {"BELOW NORMAL", 5}, {"IDLE", 19}};
    for (const auto& entry : kClasses) {
        if (::strcasecmp(name.c_str(), entry.name) == 0) {
            *nice = entry.nice;
            return true;
        }
    }
    return false;
}

bool ApplyPriorityClass(const std::string& name) {
    int nice = 0;
    if (!NiceValueOfPriorityClass(name, &nice)) return false;
    g_classNice.store(nice);
    return true;
}

void ApplyPriorityClassToCurrentThread() {
    const int offset = g_classNice.load();
    if (offset == 0) return;
    const id_t tid = static_cast<id_t>(::gettid());
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, tid);
    if (current == -1 && errno != 0) return;
    ::setpriority(PRIO_PROCESS, tid, std::clamp(current + offset, -20, 19));
}

}  // namespace tessaly
