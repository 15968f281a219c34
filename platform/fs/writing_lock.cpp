/*
 * Marks a file by holding an exclusive flock on a descriptor kept open, and detects such a mark by
 * briefly trying for a shared one.
 */
#include "platform/fs/writing_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs/lock_open.h"

namespace plat::fs {

namespace {

int FlockRetrying(int fd, int operation) {
    return internal::RetryingInterrupted([&] { return ::flock(fd, operation); });
}

}  // namespace

WritingLock& WritingLock::operator=(WritingLock&& other) noexcept {
    if (this != &other) {
        Release();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

bool WritingLock::Take(const std::string& path) {
    Release();
    const int fd = internal::OpenForLock(path, O_RDONLY);
    if (fd < 0) return false;
    // LOCK_NB makes a file that is already marked fail at once instead of blocking the caller.
    if (FlockRetrying(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void WritingLock::Release() {
    if (fd_ < 0) return;
    ::close(fd_);  // the flock goes with the last descriptor of its open file
    fd_ = -1;
}

bool IsBeingWritten(const std::string& path) {
    const int fd = internal::OpenForLock(path, O_RDONLY);
    if (fd < 0) return false;
    // Shared, so that two simultaneous checks do not take each other for a writer; errno is read
    // before close can change it.
    const bool marked = FlockRetrying(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return marked;
}

}  // namespace plat::fs
