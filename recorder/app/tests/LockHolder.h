#pragma once
#include <string>

#include "platform/proc/process.h"
#include "tools/testsupport/temp_dir.h"

namespace testsupport {

// Another program holding the lock every writer of a file takes
// ("<file>.lock", plat::fs::FileLock) until it is ended: a shell with
// flock(1) that says through a named pipe once it holds the lock, then
// sleeps.
class LockHolder {
public:
    LockHolder() = default;
    ~LockHolder() { Release(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    // True once the child holds the lock (the file's folder must exist).
    bool Hold(const std::string& file);
    // Ends the child, which lets the lock go; true when it has ended.
    bool Release();
    bool IsHolding() { return child_.IsRunning(); }

private:
    TempDir pipeFolder_;
    plat::proc::ChildProcess child_;
};

}  // namespace testsupport
