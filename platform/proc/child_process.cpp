#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "platform/proc/process.h"
#include "platform/sync/event.h"
#include "platform/diag/diagnostics.h"

extern char** environ;

namespace plat::proc {
namespace {

void LogErrno(const char* what, const std::string& path) {
    int saved = errno;
    plat::diag::Reportf("proc: %s %s: %s", what, path.c_str(), std::strerror(saved));
    errno = saved;
}

int64_t MonotonicMs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void SleepMs(int ms) {
    struct timespec ts {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// Start-up state of a child: no blocked signals, and the signals a parent
// commonly ignores or handles back at their defaults (ignored signals would
// otherwise survive the exec, and a child ignoring SIGTERM could not be ended
// politely).
class SpawnSettings {
public:
    SpawnSettings() {
        posix_spawnattr_init(&attr_);
        posix_spawn_file_actions_init(&actions_);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attr_, &none);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2, SIGCHLD, SIGXFSZ}) {
            sigaddset(&defaults, sig);
        }
        posix_spawnattr_setsigdefault(&attr_, &defaults);
        posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
        // Descriptors that a thread opened without O_CLOEXEC (lock files,
        // recordings) stay in this process.
        posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
#endif
    }
    ~SpawnSettings() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attr_);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    const posix_spawnattr_t* attr() const { return &attr_; }
    const posix_spawn_file_actions_t* actions() const { return &actions_; }

private:
    posix_spawnattr_t attr_;
    posix_spawn_file_actions_t actions_;
};

}  // namespace

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !ended_) Reap(false);
    CloseExitDescriptor();
}

void ChildProcess::CloseExitDescriptor() {
    if (exitFd_ >= 0) close(exitFd_);
    exitFd_ = -1;
}

bool ChildProcess::Start(const std::string& absolutePath, const std::vector<std::string>& arguments) {
    if (absolutePath.empty() || absolutePath[0] != '/') {
        errno = EINVAL;
        LogErrno("refusing to start a program without an absolute path:", absolutePath);
        return false;
    }
    if (pid_ > 0 && !Reap(false)) {
        errno = EBUSY;
        LogErrno("a child is still running, not starting", absolutePath);
        return false;
    }
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(absolutePath.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    SpawnSettings settings;
    pid_t pid = -1;
    int rc = posix_spawn(&pid, absolutePath.c_str(), settings.actions(), settings.attr(), argv.data(), environ);
    if (rc != 0) {
        errno = rc;
        LogErrno("cannot start", absolutePath);
        return false;
    }
    pid_ = pid;
    ended_ = false;
    exitCode_ = 0;
    CloseExitDescriptor();
    // The child is not reaped yet, so the pid is still its own. A pidfd is
    // always closed on exec.
    // Through the system call: glibc 2.36's header declares the wrapper
    // without C linkage on some Debian 12 point releases.
    exitFd_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (exitFd_ < 0) LogErrno("no exit descriptor for child", std::to_string(pid));
    return true;
}

bool ChildProcess::Reap(bool block) {
    if (ended_) return true;
    if (pid_ <= 0) return false;
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return false;
    ended_ = true;
    if (r < 0) {
        // Reaped elsewhere (SIGCHLD ignored): it has ended, how is unknown.
        LogErrno("cannot collect the exit status of child", std::to_string(pid_));
        exitCode_ = -1;
    } else if (WIFEXITED(status)) {
        int code = WEXITSTATUS(status);
        exitCode_ = code == 255 ? -1 : code;
    } else if (WIFSIGNALED(status)) {
        exitCode_ = 128 + WTERMSIG(status);
    }
    return true;
}

bool ChildProcess::Wait(int timeoutMs) {
    if (pid_ <= 0) return false;
    if (timeoutMs < 0 || timeoutMs == kInfinite) return Reap(true);
    const int64_t deadline = MonotonicMs() + timeoutMs;
    int pause = 1;
    for (;;) {
        if (Reap(false)) return true;
        int64_t left = deadline - MonotonicMs();
        if (left <= 0) return false;
        SleepMs(static_cast<int>(left < pause ? left : pause));
        if (pause < 20) pause *= 2;
    }
}

bool ChildProcess::IsRunning() { return pid_ > 0 && !Reap(false); }

bool ChildProcess::Terminate(int graceMs) {
    if (pid_ <= 0) return false;
    if (Reap(false)) return true;
    // The child is not yet reaped, so its pid cannot have been reused.
    kill(pid_, SIGTERM);
    if (Wait(graceMs)) return true;
    kill(pid_, SIGKILL);
    return Reap(true);
}

}  // namespace plat::proc
