#include "platform/fs/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include "platform/fs/fs.h"

namespace plat::fs {

namespace {

// The turn to wait for the lock: an open-file-description record lock on the
// first byte of the lock file (independent of the flock on the whole file).
bool SetTurn(int fd, short type) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &range) == 0;
}

}  // namespace

bool FileLock::Acquire(const std::string& file, int timeoutMs, std::string* error) {
    return AcquireAs(file, timeoutMs, error, LOCK_EX);
}

bool FileLock::AcquireShared(const std::string& file, int timeoutMs, std::string* error) {
    return AcquireAs(file, timeoutMs, error, LOCK_SH);
}

bool FileLock::AcquireAs(const std::string& file, int timeoutMs, std::string* error, int operation) {
    Release();
    timedOut_ = false;
    const std::string lockPath = LockPathFor(file);
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (error) *error = "cannot open lock file " + lockPath + ": " + std::strerror(errno);
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // A writer (or reader) first takes the turn, then the lock, then gives the turn back.
    // A writer that releases the lock and at once asks again must wait for
    // the turn, which a waiting writer holds: so the waiter gets the lock
    // next, and one busy writer cannot starve another.
    bool haveTurn = false;
    // Where record locks are not offered, the writers only poll the lock.
    bool withoutTurns = false;
    for (;;) {
        if (!haveTurn && !withoutTurns) {
            haveTurn = SetTurn(fd, F_WRLCK);
            withoutTurns = !haveTurn && errno != EAGAIN && errno != EACCES && errno != EINTR;
        }
        if (haveTurn || withoutTurns) {
            if (::flock(fd, operation | LOCK_NB) == 0) {
                if (haveTurn) SetTurn(fd, F_UNLCK);
                fd_ = fd;
                return true;
            }
            const int err = errno;
            if (err != EWOULDBLOCK && err != EINTR) {
                ::close(fd);
                if (error) *error = "cannot lock " + lockPath + ": " + std::strerror(err);
                return false;
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            timedOut_ = true;
            if (error)
                *error = lockPath + " stayed locked by another writer for " + std::to_string(timeoutMs) + " ms";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void FileLock::Release() {
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

bool SetAsideUnreadable(const std::string& path, std::string* newPath, bool keepOriginal) {
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    if (!::localtime_r(&now, &local)) return false;
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%S", &local);
    const std::string stem = path + ".bad-" + stamp;
    for (int n = 0; n < 100; ++n) {
        const std::string candidate = n == 0 ? stem : stem + "-" + std::to_string(n);
        if (Exists(candidate)) continue;
        if (keepOriginal ? CopyFile(path, candidate, false) : MoveNoReplace(path, candidate)) {
            if (newPath) *newPath = candidate;
            return true;
        }
    }
    return false;
}

}  // namespace plat::fs
