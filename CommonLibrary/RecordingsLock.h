#pragma once
#include <string>

#include "platform/fs/file_lock.h"

// The lock of one recordings folder: "Recordings.lock" beside it (outside
// the tree that is listed), named from the folder's canonical path, so that
// every spelling of the folder (a trailing separator, a relative path, a
// link) takes the same lock. A seal, unseal or recovery holds it exclusive
// while it changes the recordings; the programs that read a whole day of
// them (the mix-down, the player's copy of a range, the exporter) hold it
// shared while they read, so none of them ever reads a day half sealed.
// The recorder takes no part: what it is still writing carries a
// plat::fs::WritingLock of its own.
class RecordingsLock {
public:
    // How long a reader waits for a seal, unseal or recovery to end.
    static constexpr int kReaderWaitMs = 300000;

    RecordingsLock() = default;
    RecordingsLock(const RecordingsLock&) = delete;
    RecordingsLock& operator=(const RecordingsLock&) = delete;

    // Waits up to timeoutMs; false with the reason in *error. A shared lock
    // of recordings beside which no lock file can be made (a read-only
    // archive, which no seal can change either) succeeds without being held.
    bool AcquireExclusive(const std::string& recordings, int timeoutMs, std::string* error);
    bool AcquireShared(const std::string& recordings, int timeoutMs, std::string* error);
    void Release() { lock_.Release(); }
    bool IsHeld() const { return lock_.IsHeld(); }

    // The folder the lock is named after: canonical, or as given less its
    // trailing separators when it cannot be resolved.
    static std::string LockedFolderOf(const std::string& recordings);
    // What a reader says when the lock did not come within its wait: what
    // names the reader ("The mix-down"), waitedMs how long it waited.
    static std::string ReaderRefusal(const std::string& what, const std::string& recordings, int waitedMs);
    // What a reader says as it begins to wait for the lock (at most waitMs).
    static std::string ReaderWaitNotice(const std::string& what, const std::string& recordings, int waitMs);

private:
    plat::fs::FileLock lock_;
};
