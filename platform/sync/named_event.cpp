/*
 * Makes a POSIX named semaphore act as an event shared between processes. Create and Open both go
 * through OpenWith, which closes the semaphore held before; Set and Wait then use the new handle
 * and return false while there is none. Close gives the handle back and also removes the name if
 * Create had obtained it.
 */
#include "platform/sync/named_event.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace plat {

namespace {
constexpr size_t kMaxNameBytes = 200;
}

NamedEvent::~NamedEvent() { Close(); }

std::string NamedEvent::SystemName(const std::string& name) {
    std::string safe;
    for (char c : name) {
        // Where char is signed, the bytes of "é" are negative and would pass for control
        // characters without this cast.
        const auto byte = static_cast<unsigned char>(c);
        safe += (c == '/' || byte < 0x20 || byte == 0x7f) ? '_' : c;
        if (safe.size() >= kMaxNameBytes) break;
    }
    return "/tamberlo." + std::to_string(static_cast<unsigned long>(getuid())) + "." + safe;
}

bool NamedEvent::OpenWith(const std::string& name, bool create) {
    Close();
    systemName_ = SystemName(name);
    sem_t* sem = create ? sem_open(systemName_.c_str(), O_CREAT, 0600, 0) : sem_open(systemName_.c_str(), 0);
    if (sem == SEM_FAILED) {
        error_ = std::string("sem_open ") + systemName_ + ": " + std::strerror(errno);
        systemName_.clear();
        return false;
    }
    sem_ = sem;
    owner_ = create;
    error_.clear();
    return true;
}

bool NamedEvent::Create(const std::string& name) { return OpenWith(name, true); }

bool NamedEvent::Open(const std::string& name) { return OpenWith(name, false); }

void NamedEvent::Close() {
    if (!sem_) return;
    sem_close(sem_);
    // The name must still be set here, so it is cleared only afterwards.
    if (owner_) sem_unlink(systemName_.c_str());
    sem_ = nullptr;
    owner_ = false;
    systemName_.clear();
}

bool NamedEvent::Set() {
    if (!sem_) return false;
    // Take a pending signal first so that the count never passes one.
    while (sem_trywait(sem_) == 0) {
    }
    return sem_post(sem_) == 0;
}

bool NamedEvent::Wait(int timeoutMs) {
    if (!sem_) return false;
    if (timeoutMs < 0) {
        while (sem_wait(sem_) != 0)
            if (errno != EINTR) return false;
        return true;
    }
    if (timeoutMs == 0) return sem_trywait(sem_) == 0;
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    // The remainder adds at most 999 ms, so one carry is enough: 700 ms on the clock plus 1500 ms
    // gives 1200 ms, stored as one more second and 200 ms.
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    // The deadline is absolute, so a retry after a signal handler does not lengthen the wait.
    while (sem_clockwait(sem_, CLOCK_MONOTONIC, &deadline) != 0)
        if (errno != EINTR) return false;
    return true;
}

}  // namespace plat
