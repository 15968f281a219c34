/*
 * Takes, drops and queries a write lock that belongs to an open file description. TryTake keeps
 * its descriptor only once the lock is granted and Release closes it, so an open fd_ and a held
 * lock go together. The query uses a short-lived descriptor of its own.
 */
#include "platform/fs/process_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fs/lock_open.h"

namespace plat::fs {

namespace {

struct flock WholeFile(short type) {
    // Zeroing also clears l_pid, which the F_OFD_ commands require to be 0.
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 0;  // to the end, however long the file grows
    return range;
}

}  // namespace

ProcessLock::Result ProcessLock::TryTake(const std::string& path, std::string* error) {
    // An earlier lock is given up even when the new attempt fails.
    Release();
    const int fd = internal::OpenForLock(path, O_RDWR | O_CREAT, error);
    if (fd < 0) return Result::kFailed;
    struct flock range = WholeFile(F_WRLCK);
    if (internal::RetryingInterrupted([&] { return ::fcntl(fd, F_OFD_SETLK, &range); }) != 0) {
        // Saved first, since close may change errno.
        const int err = errno;
        ::close(fd);
        if (err == EAGAIN || err == EACCES) return Result::kHeldElsewhere;
        if (error) *error = "cannot lock " + path + ": " + std::strerror(err);
        return Result::kFailed;
    }
    fd_ = fd;
    return Result::kTaken;
}

void ProcessLock::Release() {
    if (fd_ < 0) return;
    ::close(fd_);  // the lock goes with the open file description
    fd_ = -1;
}

bool IsProcessLockHeld(const std::string& path) {
    const int fd = internal::OpenForLock(path, O_RDONLY, nullptr);
    if (fd < 0) return false;
    struct flock range = WholeFile(F_WRLCK);
    // The kernel sets F_UNLCK when nothing conflicts; a failed query counts as not held.
    const bool held = ::fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

}  // namespace plat::fs
