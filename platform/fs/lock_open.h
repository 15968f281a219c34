#pragma once
// What the process lock and the writing lock share; not for use outside
// platform/fs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace plat::fs::internal {

// A descriptor only for a lock (flags: the access, and O_CREAT to make the
// file), never following a link nor waiting on a FIFO put under the name.
// -1 when it cannot be opened or is no regular file; why goes to error when
// it is given.
inline int OpenForLock(const std::string& path, int flags, std::string* error = nullptr) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (fd < 0) {
        if (error) *error = "cannot open " + path + ": " + std::strerror(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (error) *error = path + " is not a regular file";
        ::close(fd);
        return -1;
    }
    return fd;
}

// A lock call again while a signal interrupts it; its result, errno kept.
template <typename Call>
int RetryingInterrupted(Call call) {
    int result;
    do {
        result = call();
    } while (result != 0 && errno == EINTR);
    return result;
}

}  // namespace plat::fs::internal
