#include "tools/testsupport/process_namespace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/proc/process.h"
#include "tools/testsupport/namespaces.h"

namespace testsupport {
namespace {

// What the init reports before it starts reaping: the step that failed
// (0: none) and its errno.
struct InitReport {
    int step = 0;
    int error = 0;
};
const char* const kInitSteps[] = {"", "cannot make the mounts a slave of ours", "cannot mount a /proc of its own"};

// The namespace's first process. It runs in a copy of a process that may
// have many threads, so it calls the kernel directly and nothing else: no
// allocation, no lock another thread may have held.
[[noreturn]] void RunInit(int reportFd) {
    // Ends with the thread that made it (the test), and the namespace with it.
    syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    InitReport report;
    // Mounts made here stay here; mounts made outside still come in.
    if (syscall(SYS_mount, nullptr, "/", nullptr, MS_REC | MS_SLAVE, nullptr) != 0)
        report = {1, errno};
    else if (syscall(SYS_mount, "proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
        report = {2, errno};
    // A failed write: the test ended before the death signal was set.
    if (syscall(SYS_write, reportFd, &report, sizeof report) != static_cast<long>(sizeof report) || report.step != 0)
        syscall(SYS_exit_group, 1);
    // Holds none of the test's descriptors (a pipe's end, a bus connection)
    // open behind its back.
    const long null = syscall(SYS_openat, AT_FDCWD, "/dev/null", O_RDWR);
    for (int fd = 0; fd < 3 && null >= 0; ++fd)
        if (fd != null) syscall(SYS_dup3, null, fd, 0);
    syscall(SYS_close_range, 3, ~0u, 0);
    // Every signal blocked: a child's end is taken with sigtimedwait, so none
    // is missed between a wait that found no child and the next one.
    const uint64_t all = ~uint64_t{0};
    syscall(SYS_rt_sigprocmask, SIG_BLOCK, &all, nullptr, sizeof all);
    const uint64_t childEnded = uint64_t{1} << (SIGCHLD - 1);
    const timespec second{1, 0};
    for (;;) {
        if (syscall(SYS_wait4, -1, nullptr, __WALL, nullptr) < 0 && errno == ECHILD)
            syscall(SYS_rt_sigtimedwait, &childEnded, nullptr, &second, sizeof childEnded);
    }
}

// Starts the init in new process and mount namespaces; its pid here, or -1
// with errno.
pid_t CloneInit(int reportFd) {
    const long pid = syscall(SYS_clone, CLONE_NEWPID | CLONE_NEWNS | SIGCHLD, nullptr, nullptr, nullptr, nullptr);
    if (pid == 0) RunInit(reportFd);
    return static_cast<pid_t>(pid);
}

// Inits whose namespace has been ended: the kernel keeps each until every
// process started into it from here has been reaped by its owner, so they
// are reaped later rather than waited for.
std::mutex endedLock;
std::vector<pid_t> ended;

void ReapEndedInits() {
    std::lock_guard<std::mutex> lock(endedLock);
    ended.erase(std::remove_if(ended.begin(), ended.end(), [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; }),
                ended.end());
}

ino_t InodeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace

ProcessNamespace::ProcessNamespace() {
    ReapEndedInits();
    for (bool retried = false;; retried = true) {
        int report[2];
        if (pipe2(report, O_CLOEXEC) != 0) {
            why_ = std::string("cannot make a pipe: ") + std::strerror(errno);
            return;
        }
        const pid_t pid = CloneInit(report[1]);
        const int cloneError = errno;
        close(report[1]);
        if (pid < 0) {
            close(report[0]);
            // Without root the right comes from a user namespace of our own.
            if (cloneError == EPERM && !retried) {
                std::string userWhy;
                if (EnterUserNamespaceAsItself(&userWhy)) continue;
                why_ = "a process namespace needs root or a user namespace here: " + userWhy;
                return;
            }
            why_ = std::string("cannot make a process namespace: ") + std::strerror(cloneError);
            return;
        }
        InitReport got;
        ssize_t n;
        while ((n = read(report[0], &got, sizeof got)) < 0 && errno == EINTR) {
        }
        close(report[0]);
        if (n != static_cast<ssize_t>(sizeof got) || got.step != 0) {
            why_ = n == static_cast<ssize_t>(sizeof got)
                       ? std::string(kInitSteps[got.step]) + ": " + std::strerror(got.error)
                       : std::string("the namespace's first process ended at once");
            // Nothing else runs in it: its end is immediate.
            waitpid(pid, nullptr, 0);
            return;
        }
        init_ = pid;
        break;
    }
    const std::string ns = "/proc/" + std::to_string(init_) + "/ns/";
    pidNamespace_ = open((ns + "pid").c_str(), O_RDONLY | O_CLOEXEC);
    mountNamespace_ = open((ns + "mnt").c_str(), O_RDONLY | O_CLOEXEC);
    if (pidNamespace_ < 0 || mountNamespace_ < 0) {
        why_ = std::string("cannot open the namespace: ") + std::strerror(errno);
        kill(init_, SIGKILL);
        waitpid(init_, nullptr, 0);
        init_ = -1;
    }
}

ProcessNamespace::~ProcessNamespace() {
    if (pidNamespace_ >= 0) close(pidNamespace_);
    if (mountNamespace_ >= 0) close(mountNamespace_);
    if (init_ <= 0) return;
    // The kernel ends every other process inside with it.
    kill(init_, SIGKILL);
    {
        std::lock_guard<std::mutex> lock(endedLock);
        ended.push_back(init_);
    }
    ReapEndedInits();
}

bool ProcessNamespace::Start(plat::proc::ChildProcess& child, const std::string& absolutePath,
                             const std::vector<std::string>& arguments) {
    if (!Ok()) {
        std::fprintf(stderr, "no process namespace to start %s in: %s\n", absolutePath.c_str(), why_.c_str());
        return false;
    }
    char folder[PATH_MAX];
    const bool haveFolder = getcwd(folder, sizeof folder) != nullptr;
    // The init's root as the namespace sees it: entering the mounts moves a
    // thread to the namespace's own root, which in a chroot is not ours.
    const int root = open(("/proc/" + std::to_string(init_) + "/root").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    // The namespaces are entered by a thread of its own, which then starts
    // the program (a child of this process, whichever thread started it) and
    // ends: the test's own threads stay where they are.
    std::string failed;
    bool started = false;
    std::thread([&] {
        // This thread's file system view, apart from the other threads'.
        if (unshare(CLONE_FS) != 0)
            failed = "cannot take the thread's own file system view";
        else if (setns(mountNamespace_, CLONE_NEWNS) != 0)
            failed = "cannot enter the namespace's mounts";
        else if (setns(pidNamespace_, CLONE_NEWPID) != 0)
            failed = "cannot enter the process namespace";
        if (!failed.empty()) {
            failed += std::string(": ") + std::strerror(errno);
            return;
        }
        // Entering the mounts moved the thread to the namespace's root: back
        // to the init's (the same, but in a chroot), then to our folder.
        if (root >= 0 && (fchdir(root) != 0 || chroot(".") != 0))
            failed = "cannot take the namespace's root";
        else if (haveFolder && chdir(folder) != 0)
            failed = "cannot return to the working folder";
        if (!failed.empty()) {
            failed += std::string(": ") + std::strerror(errno);
            return;
        }
        started = child.Start(absolutePath, arguments);
    }).join();
    if (root >= 0) close(root);
    if (!failed.empty()) std::fprintf(stderr, "cannot start %s: %s\n", absolutePath.c_str(), failed.c_str());
    return started;
}

pid_t ProcessNamespace::PidHere(pid_t inside) const {
    if (!Ok()) return -1;
    const ino_t ours = InodeOf("/proc/" + std::to_string(init_) + "/ns/pid");
    DIR* dir = opendir("/proc");
    if (!dir) return -1;
    pid_t found = -1;
    while (dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        // "NSpid:" lists the process's pid in each namespace from this
        // /proc's inwards; the last is the innermost.
        std::ifstream status("/proc/" + std::string(entry->d_name) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("NSpid:", 0) != 0) continue;
            std::istringstream fields(line.substr(6));
            long innermost = -1, n;
            int count = 0;
            while (fields >> n) innermost = n, ++count;
            if (count >= 2 && innermost == inside &&
                InodeOf("/proc/" + std::string(entry->d_name) + "/ns/pid") == ours)
                found = static_cast<pid_t>(pid);
            break;
        }
        if (found > 0) break;
    }
    closedir(dir);
    return found;
}

}  // namespace testsupport
