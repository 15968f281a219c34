#include "platform/fs/writing_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace plat::fs {

namespace {

// A descriptor only for the lock: reading, never following a link, never
// waiting on a FIFO put under the name.
int OpenForLock(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int FlockRetrying(int fd, int operation) {
    int result;
    do {
        result = ::flock(fd, operation);
    } while (result != 0 && errno == EINTR);
    return result;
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
    const int fd = OpenForLock(path);
    if (fd < 0) return false;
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
    const int fd = OpenForLock(path);
    if (fd < 0) return false;
    const bool marked = FlockRetrying(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return marked;
}

}  // namespace plat::fs
