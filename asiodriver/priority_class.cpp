#include "asiodriver/priority_class.h"

#include <strings.h>
#include <sys/resource.h>
#include <vector>

#include "platform/fmt/c_format.h"
#include "platform/fs/fs.h"

namespace tessaly {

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
    // The nice value belongs to each thread: set it on all of them.
    std::vector<plat::fs::DirEntry> tasks;
    if (!plat::fs::ListDirectory("/proc/self/task", &tasks)) return true;
    for (const auto& task : tasks) {
        int32_t tid = 0;
        if (!plat::ParseInt32(task.name, &tid)) continue;
        int current = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
        if (current != nice) ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice);
    }
    return true;
}

}  // namespace tessaly
