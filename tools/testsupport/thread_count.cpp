#include "tools/testsupport/thread_count.h"

#include <dirent.h>

#include <fstream>
#include <functional>
#include <string>

namespace testsupport {

namespace {

// Calls visit with the id of each of this process's threads (entries of
// /proc/self/task); how many there were.
int ForEachThread(const std::function<void(const std::string& id)>& visit) {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            ++count;
            if (visit) visit(entry->d_name);
        }
        closedir(dir);
    }
    return count;
}

}  // namespace

int ThreadCount() { return ForEachThread({}); }

int ThreadsNamed(const char* name) {
    int count = 0;
    ForEachThread([&](const std::string& id) {
        std::ifstream comm("/proc/self/task/" + id + "/comm");
        std::string line;
        if (std::getline(comm, line) && line == name) ++count;
    });
    return count;
}

}  // namespace testsupport
