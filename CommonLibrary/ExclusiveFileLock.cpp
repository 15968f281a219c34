/*
 * Takes and drops an inter-process lock with flock on the path LockPathFor gives for a file.
 * Acquire polls without blocking until it holds the lock or the deadline passes, and keeps the
 * descriptor in fd_; Release gives it back. The lock file itself is left on disk.
 */
#include "CommonLibrary/ExclusiveFileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/fmt/c_format.h"

bool ExclusiveFileLock::Acquire(const std::string& file, int timeoutMs, std::string* error) {
    // Drops a lock this object still holds; otherwise its descriptor would leak and its own lock
    // would block the new one.
    Release();
    const std::string lockPath = LockPathFor(file);
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (error)
            *error = plat::Format("cannot open lock file %s: %s", lockPath.c_str(),
                                  std::strerror(errno));
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            fd_ = fd;
            return true;
        }
        // Saved before close, which may change errno.
        const int err = errno;
        if (err != EWOULDBLOCK && err != EINTR) {
            ::close(fd);
            if (error)
                *error = plat::Format("cannot lock %s: %s", lockPath.c_str(), std::strerror(err));
            return false;
        }
        // Checked after a try, so a timeout of 0 still makes one attempt.
        if (std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            if (error)
                *error = plat::Format("%s stayed locked by another writer for %d ms",
                                      lockPath.c_str(), timeoutMs);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void ExclusiveFileLock::Release() {
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}
