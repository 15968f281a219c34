#pragma once
#include <string>

namespace plat::fs {

// The inter-process advisory lock every program takes around reading,
// changing and replacing a file that holds the only copy of data. It is an
// flock on "<file>.lock" beside the file, never on the file itself: the file
// is replaced by rename, and a lock on the old inode would not exclude a
// process that opens the new one. Waiting writers take turns (a record lock
// on the lock file's first byte), so a writer that saves again and again
// cannot keep another out for its whole timeout. The lock file is left in
// place (removing it would race with a process that has just opened it).
// Locks of two objects exclude each other also within one process; threads
// sharing one object need their own mutex.
class FileLock {
public:
    FileLock() = default;
    ~FileLock() { Release(); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    static std::string LockPathFor(const std::string& file) { return file + ".lock"; }

    // Waits up to timeoutMs for the lock of file; the file's folder must
    // exist. False, with the reason in *error, when it cannot be had.
    bool Acquire(const std::string& file, int timeoutMs, std::string* error);
    // The same lock taken shared: any number of readers hold it together,
    // a writer (Acquire) waits for all of them, and a reader waits for a
    // writer. A writer waiting holds the turn, so readers that keep coming
    // do not keep it out.
    bool AcquireShared(const std::string& file, int timeoutMs, std::string* error);
    void Release();
    bool IsHeld() const { return fd_ >= 0; }
    // The last Acquire failed because another holder kept the lock past
    // its timeout (not for want of the lock file).
    bool TimedOut() const { return timedOut_; }

private:
    bool AcquireAs(const std::string& file, int timeoutMs, std::string* error, int operation);
    int fd_ = -1;
    bool timedOut_ = false;
};

// Moves a file that cannot be read aside as "<file>.bad-YYYYMMDDThhmmss" (the
// local time now), with "-N" added when that name is taken. Never replaces
// anything. True with the new path in *newPath (when given). With
// keepOriginal the file stays where it is and a copy takes that name (a
// file about to be corrected keeps what it held before).
bool SetAsideUnreadable(const std::string& path, std::string* newPath, bool keepOriginal = false);

}  // namespace plat::fs
