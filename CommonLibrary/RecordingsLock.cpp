/*
 * Maps a recordings folder to one lock name and takes the file lock on it, exclusive for those who
 * change the recordings and shared for those who read them. Both ways go through LockedFolderOf,
 * so that writers and readers meet at the same lock; the last two functions only word messages.
 */
#include "CommonLibrary/RecordingsLock.h"

#include <unistd.h>

#include "platform/fmt/c_format.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"

std::string RecordingsLock::LockedFolderOf(const std::string& recordings) {
    std::string canonical;
    if (plat::fs::CanonicalPath(recordings, &canonical)) return canonical;
    // The trimming stops at one character, so that "/" stays "/".
    std::string folder = recordings;
    while (folder.size() > 1 && plat::path::IsSeparator(folder.back())) folder.pop_back();
    return folder;
}

bool RecordingsLock::AcquireExclusive(const std::string& recordings, int timeoutMs, std::string* error) {
    if (recordings.empty()) {
        if (error) *error = "no recordings folder";
        return false;
    }
    return lock_.Acquire(LockedFolderOf(recordings), timeoutMs, error);
}

bool RecordingsLock::AcquireShared(const std::string& recordings, int timeoutMs, std::string* error) {
    if (recordings.empty()) {
        if (error) *error = "no recordings folder";
        return false;
    }
    const std::string folder = LockedFolderOf(recordings);
    if (lock_.AcquireShared(folder, timeoutMs, error)) return true;
    // Recordings whose lock file can be neither made nor opened for writing
    // (a read-only archive) cannot be sealed either: nothing to wait for.
    const std::string lockFile = plat::fs::FileLock::LockPathFor(folder);
    // A lock file that exists and is writable means the failure was a real one, such as a timeout,
    // and the reader is refused.
    const bool lockFileOpens = plat::fs::Exists(lockFile) && ::access(lockFile.c_str(), W_OK) == 0;
    // True here comes without a lock: IsHeld() stays false. It needs a parent folder that is not
    // writable either, where no lock file could be made.
    return !lockFileOpens && ::access(plat::path::Parent(folder).c_str(), W_OK) != 0;
}

std::string RecordingsLock::ReaderRefusal(const std::string& what, const std::string& recordings, int waitedMs) {
    return plat::Format("%s waited %g seconds for the recordings in \"%s\": a sealing, unsealing or recovery is "
                        "changing them. Nothing was read. Please try again once it has finished.",
                        what.c_str(), waitedMs / 1000.0, recordings.c_str());
}

std::string RecordingsLock::ReaderWaitNotice(const std::string& what, const std::string& recordings, int waitMs) {
    return plat::Format("%s waits for a sealing, unsealing or recovery of the recordings in \"%s\" to finish (at most "
                        "%g seconds) ...",
                        what.c_str(), recordings.c_str(), waitMs / 1000.0);
}
