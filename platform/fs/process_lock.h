#pragma once
#include <string>

namespace plat::fs {

// A lock a running program holds on a file of its own for as long as it
// runs, to say that it runs: an open-file-description record lock over the
// whole file. The kernel drops it when the process ends however it ends
// (kill -9 too), the programs it starts never inherit it (close-on-exec),
// and another process asks whether it is held without taking it
// (IsProcessLockHeld), so asking never keeps a program that is starting
// from taking it. Two objects exclude each other also within one process.
// It holds between processes of one machine on file systems that carry
// POSIX record locks.
class ProcessLock {
public:
    enum class Result {
        kTaken,
        kHeldElsewhere,  // another descriptor holds it
        kFailed,         // the file cannot be made or opened (*error says why)
    };

    ProcessLock() = default;
    ~ProcessLock() { Release(); }
    ProcessLock(const ProcessLock&) = delete;
    ProcessLock& operator=(const ProcessLock&) = delete;

    // Takes the lock of the file at path, made when missing (never following
    // a link, never a file that is not a regular one), without waiting.
    Result TryTake(const std::string& path, std::string* error);
    void Release();
    bool IsHeld() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Whether a ProcessLock (of this or another process) holds the file at
// path. A file that does not exist or cannot be opened is not held.
bool IsProcessLockHeld(const std::string& path);

}  // namespace plat::fs
