#include "recorder/app/tests/LockHolder.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fs/file_lock.h"
#include "tools/testsupport/wait_until.h"

namespace testsupport {

bool LockHolder::Hold(const std::string& file) {
    // The child's only descriptors are its standard ones: it says so through
    // a named pipe, opened here for reading (and writing, so that no end of a
    // writer is taken for the answer) before the child starts.
    const std::string ready = pipeFolder_.file("ready");
    ::unlink(ready.c_str());
    if (::mkfifo(ready.c_str(), 0600) != 0) return false;
    const int answer = ::open(ready.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (answer < 0) return false;
    const bool started = child_.Start(
        "/bin/sh", {"-c", "exec 9>\"$1\" && /usr/bin/flock 9 && echo locked > \"$2\" && exec sleep 600", "sh",
                    plat::fs::FileLock::LockPathFor(file), ready});
    std::string said;
    pollfd readable{answer, POLLIN, 0};
    while (started && said.find('\n') == std::string::npos &&
           ::poll(&readable, 1, static_cast<int>(kGenerousDeadline.count())) == 1) {
        char bytes[16];
        const ssize_t n = ::read(answer, bytes, sizeof bytes);
        if (n <= 0) break;
        said.append(bytes, static_cast<size_t>(n));
    }
    ::close(answer);
    return said == "locked\n";
}

bool LockHolder::Release() { return !child_.IsRunning() || child_.Terminate(5000); }

}  // namespace testsupport
