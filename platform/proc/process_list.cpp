// Running processes and host identity, read from /proc and the system.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <pwd.h>
#include <unistd.h>

#include "platform/proc/process.h"
#include "platform/diag/diagnostics.h"

namespace plat::proc {
namespace {

// Reads a small /proc file; "" when it cannot be read (the process may have
// ended or belong to someone else, which is no error here).
std::string ReadSmallFile(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string out;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return out;
}

// The file name of the program a process runs, from its exe link; the kernel
// marks a program file replaced since it started with " (deleted)".
std::string NameFromExe(const std::string& procDir) {
    char target[PATH_MAX];
    ssize_t n = readlink((procDir + "/exe").c_str(), target, sizeof target - 1);
    if (n <= 0) return {};
    std::string path(target, static_cast<size_t>(n));
    static constexpr std::string_view kDeleted = " (deleted)";
    if (path.size() > kDeleted.size() && path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) {
        path.resize(path.size() - kDeleted.size());
    }
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The kernel's short name (at most 15 characters), for processes whose exe
// link cannot be read.
std::string NameFromComm(const std::string& procDir) {
    std::string comm = ReadSmallFile(procDir + "/comm");
    while (!comm.empty() && comm.back() == '\n') comm.pop_back();
    return comm;
}

// The real user id from the "Uid:" line of a status file.
bool RealUid(const std::string& status, uid_t* uid) {
    size_t line = status.find("\nUid:");
    if (line == std::string::npos) return false;
    const char* p = status.c_str() + line + 5;
    char* end = nullptr;
    errno = 0;
    unsigned long value = std::strtoul(p, &end, 10);
    if (end == p || errno != 0) return false;
    *uid = static_cast<uid_t>(value);
    return true;
}

std::string UserName(uid_t uid) {
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(hint > 0 ? static_cast<size_t>(hint) : 4096, '\0');
    for (;;) {
        struct passwd entry;
        struct passwd* found = nullptr;
        int rc = getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        return rc == 0 && found && found->pw_name ? found->pw_name : "";
    }
}

bool IsAllDigits(const char* text) {
    if (!*text) return false;
    for (; *text; ++text) {
        if (*text < '0' || *text > '9') return false;
    }
    return true;
}

}  // namespace

std::vector<ProcessInfo> ListProcesses() {
    std::vector<ProcessInfo> processes;
    DIR* dir = opendir("/proc");
    if (!dir) {
        plat::diag::Reportf("proc: cannot open /proc: %s", std::strerror(errno));
        return processes;
    }
    std::map<uid_t, std::string> users;  // one account lookup per user, not per process
    while (dirent* entry = readdir(dir)) {
        if (!IsAllDigits(entry->d_name)) continue;
        std::string procDir = std::string("/proc/") + entry->d_name;
        ProcessInfo info;
        info.pid = static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10));
        info.name = NameFromExe(procDir);
        if (info.name.empty()) info.name = NameFromComm(procDir);
        if (info.name.empty()) continue;  // ended meanwhile, or not readable
        uid_t uid;
        if (RealUid(ReadSmallFile(procDir + "/status"), &uid)) {
            auto known = users.find(uid);
            if (known == users.end()) known = users.emplace(uid, UserName(uid)).first;
            info.user = known->second;
            info.uidKnown = true;
            info.uid = uid;
        }
        processes.push_back(std::move(info));
    }
    closedir(dir);
    return processes;
}

int CountProcessesNamed(const std::string& name) {
    int count = 0;
    for (const ProcessInfo& info : ListProcesses()) {
        if (info.name == name) ++count;
    }
    return count;
}

std::string HostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0) {
        plat::diag::Reportf("proc: cannot read the host name: %s", std::strerror(errno));
        return {};
    }
    return name;
}

}  // namespace plat::proc
