#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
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
    // outputFd, when not -1, becomes the child's standard output.
    explicit SpawnSettings(int outputFd) {
        posix_spawnattr_init(&attr_);
        posix_spawn_file_actions_init(&actions_);
        if (outputFd >= 0) posix_spawn_file_actions_adddup2(&actions_, outputFd, 1);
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
    CloseOutput();
}

void ChildProcess::CloseOutput() {
    if (outputFd_ >= 0) close(outputFd_);
    outputFd_ = -1;
}

bool ChildProcess::Start(const std::string& absolutePath, const std::vector<std::string>& arguments) {
    return StartWith(absolutePath, arguments, false);
}

bool ChildProcess::StartCapturingOutput(const std::string& absolutePath, const std::vector<std::string>& arguments) {
    return StartWith(absolutePath, arguments, true);
}

std::string ChildProcess::TakeOutput() {
    std::string output;
    if (outputFd_ < 0) return output;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(outputFd_, buffer, sizeof buffer);
        if (n > 0) {
            output.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return output;
    }
}

void ChildProcess::CloseExitDescriptor() {
    if (exitFd_ >= 0) close(exitFd_);
    exitFd_ = -1;
}

bool ChildProcess::StartWith(const std::string& absolutePath, const std::vector<std::string>& arguments,
                             bool captureOutput) {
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

    // Both ends read and write without waiting: a child whose caller does
    // not read loses output instead of hanging on a full pipe.
    int pipeEnds[2] = {-1, -1};
    if (captureOutput && pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        LogErrno("no pipe for the output of", absolutePath);
        return false;
    }
    SpawnSettings settings(pipeEnds[1]);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, absolutePath.c_str(), settings.actions(), settings.attr(), argv.data(), environ);
    if (pipeEnds[1] >= 0) close(pipeEnds[1]);
    if (rc != 0) {
        if (pipeEnds[0] >= 0) close(pipeEnds[0]);
        errno = rc;
        LogErrno("cannot start", absolutePath);
        return false;
    }
    CloseOutput();
    outputFd_ = pipeEnds[0];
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
