// Finding and finishing an interrupted sealing or unsealing: the check for
// a working directory, performing its transaction file again, and removing
// or setting aside what is left.
#include <sys/stat.h>
#include <unistd.h>

#include "CommonLibrary/RecordingsLock.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "sealing/KelVorakSealingSession.h"
#include "sealing/SealingFileSteps.h"

namespace {

using Outcome = KelVorakSealingSession::RecoveryOutcome;

constexpr const char* kBusy = KelVorakSealingSession::kRecordingsBusyText;

void Say(SealingStatusCallback log, void* context, const std::string& line) {
    if (log) log(context, line.c_str());
}

std::string WorkingDirectoryOf(const std::string& recordings) {
    return plat::path::Join(recordings, KelVorakSealingSession::kWorkingDirectoryName);
}

// An empty path fails just like a lock that is taken. The reason in error is dropped: callers
// answer every failure with kBusy. The lock object is the caller's, so it outlives this call and
// covers the caller's later steps.
bool TakeLock(const std::string& recordings, RecordingsLock* lock) {
    std::string error;
    return !recordings.empty() && lock->AcquireExclusive(recordings, 0, &error);
}

// Stores the outcome if one is wanted and derives the caller's return value from it, so the two
// cannot disagree. CompletedCleanupFailed gives true: the recordings are done and just the working
// directory is left over.
bool SetOutcome(Outcome* out, Outcome value) {
    if (out) *out = value;
    return value == Outcome::Completed || value == Outcome::CompletedCleanupFailed;
}

// A transaction file that does not read back is kept under another name:
// it may be all that tells what happened to the recordings.
void SetAside(const std::string& path, const std::string& reason, SealingStatusCallback log, void* context) {
    Say(log, context, "FAILED! Should not happen since this file was just checked.");
    Say(log, context, "   The transaction file does not read back: " + reason + ".");
    std::string aside;
    if (plat::fs::Exists(path) && plat::fs::SetAsideUnreadable(path, &aside))
        Say(log, context, "   It is kept as \"" + aside + "\".");
}

// After a performed transaction: the working directory goes when nothing in
// it is the only copy of a recording (temporaries of a killed write may be
// left in it).
bool ClearWorkingDirectory(const std::string& recordings, SealingStatusCallback log, void* context) {
    Say(log, context, "   Removing working directory ...");
    const std::string work = WorkingDirectoryOf(recordings);
    // Plain removal is tried first and is enough for an empty folder. Failing that, the whole tree
    // goes, but not before onlyCopiesInWorkingDirectory has come back empty.
    if (!plat::fs::RemoveFolder(work) && KelVorakSealingSession::onlyCopiesInWorkingDirectory(recordings).empty() &&
        !plat::fs::RemoveTreeNoFollow(work))
        return false;
    // Also catches the case where only copies were found: the condition above is then false
    // without a tree removal, the folder still stands, and the clean-up counts as failed.
    if (plat::fs::Exists(work)) return false;
    plat::fs::SyncFolder(recordings);
    return true;
}

// Last step of both recoveries, reached once the transaction has been performed. Hence both ways
// out return true; a failed clean-up shows in the log and the outcome.
bool Finish(bool cleaned, const std::string& recordings, const char* what, SealingStatusCallback log, void* context,
            Outcome* outcome) {
    if (cleaned) return SetOutcome(outcome, Outcome::Completed);
    Say(log, context, std::string(what) + "; clean-up of the working directory failed (\"" +
                          WorkingDirectoryOf(recordings) + "\").");
    return SetOutcome(outcome, Outcome::CompletedCleanupFailed);
}

}  // namespace

// Gives 1 or 0. It takes no lock and does not look for only copies, unlike
// removeWorkingDirectoryRecursively, so a caller has to have settled both.
int deleteDirectoryTree(const std::string& folder) { return plat::fs::RemoveTreeNoFollow(folder) ? 1 : 0; }

std::string KelVorakSealingSession::workingDirectoryNotAFolder(const std::string& recordingsPath) {
    const std::string work = WorkingDirectoryOf(recordingsPath);
    struct stat st {};
    // Empty text means a real folder or nothing that lstat can find, so it is no proof that the
    // directory exists. lstat looks at the name itself: a link to a folder is reported as a link.
    if (lstat(work.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return "";
    if (S_ISLNK(st.st_mode)) {
        std::string target(4096, '\0');
        const ssize_t n = ::readlink(work.c_str(), target.data(), target.size());
        // readlink writes no terminating zero and returns the length, so the buffer is cut to it:
        // a 12-byte target leaves 12 of the 4096 characters, an error (-1) leaves none.
        target.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return "a symbolic link to \"" + target + "\"";
    }
    if (S_ISREG(st.st_mode)) return "a plain file";
    if (S_ISFIFO(st.st_mode)) return "a FIFO";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    return "a device";
}

// Takes no lock, so the answer can be out of date once another process acts; the recoveries take
// the lock and read the transaction file anew. Each out pointer may be null.
bool KelVorakSealingSession::checkForUnfinishedSession(const std::string& recordingsPath, bool* workingDirectoryFound,
                                                       bool* sealingFileFound, bool* unsealingFileFound,
                                                       std::vector<std::string>* setAside) {
    const std::string work = WorkingDirectoryOf(recordingsPath);
    struct stat st {};
    // A link or plain file under the name counts as found too; workingDirectoryNotAFolder tells
    // these apart.
    const bool found = lstat(work.c_str(), &st) == 0;
    if (workingDirectoryFound) *workingDirectoryFound = found;
    if (sealingFileFound) *sealingFileFound = found && plat::fs::Exists(plat::path::Join(work, kSealingTransactionFileName));
    if (unsealingFileFound)
        *unsealingFileFound = found && plat::fs::Exists(plat::path::Join(work, kUnsealingTransactionFileName));
    // Directories set aside earlier are listed whether or not a working directory is there now.
    if (setAside) {
        setAside->clear();
        std::vector<plat::fs::DirEntry> entries;
        plat::fs::ListDirectory(recordingsPath, &entries);
        const std::string prefix = std::string(kWorkingDirectoryName) + ".bad-";
        for (const auto& e : entries)
            if (e.name.rfind(prefix, 0) == 0) setAside->push_back(plat::path::Join(recordingsPath, e.name));
    }
    return found;
}

bool KelVorakSealingSession::recoverSealingSession(const std::string& recordingsPath, SealingStatusCallback log,
                                                   void* context, RecoveryOutcome* outcome) {
    RecordingsLock lock;
    if (!TakeLock(recordingsPath, &lock)) {
        Say(log, context, std::string("Error!  ") + kBusy);
        // Refused means that nothing was read or changed; Failed, below, that the attempt had
        // begun.
        return SetOutcome(outcome, Outcome::Refused);
    }
    const std::string work = WorkingDirectoryOf(recordingsPath);
    const std::string path = plat::path::Join(work, kSealingTransactionFileName);
    Say(log, context, "   Reading back transaction finalization file ...");
    SealingTransaction lists;
    std::string reason;
    if (!readEncryptionCompleteFile(path, &lists, &reason)) {
        SetAside(path, reason, log, context);
        return SetOutcome(outcome, Outcome::Failed);
    }
    Say(log, context, "   Moving, copying, and deleting to complete sealing transaction ...");
    std::string conflict;
    // Stopping here leaves the transaction file in place, so the recovery can be run again. A
    // failure may come without a conflict text, hence the test before it is logged.
    if (!completeSealingTransaction(lists, log, context, &conflict)) {
        if (!conflict.empty()) Say(log, context, "   Stopped: " + conflict + ". Everything is kept.");
        Say(log, context, "FAILED!");
        return SetOutcome(outcome, Outcome::Failed);
    }
    // The recordings are sealed; what follows only clears the working directory.
    Say(log, context, "   Removing transaction finalization file ...");
    // The transaction file must go before the parts it names: killed between the two, a later
    // recovery would otherwise find it and miss its sources. If it cannot be removed, cleaned is
    // false and the parts stay for it.
    bool cleaned = removeEncryptionCompleteFile(work);
    if (cleaned) {
        Say(log, context, "   Removing files that were copied out of working directory ...");
        for (const auto* copies : {&lists.videoCopies, &lists.audioCopies}) {
            for (const TransactionFileEntry& entry : *copies) {
                sealing::FileStep("remove copied part", entry.source);
                // A source that is already gone counts as removed. cleaned stands last so that one
                // failure does not keep the remaining parts from being tried.
                cleaned = (plat::fs::RemoveFile(entry.source) || !plat::fs::Exists(entry.source)) && cleaned;
            }
        }
    }
    // Skipped after a failed step, since clearing the tree could take the parts away from a
    // transaction file that is still there.
    cleaned = cleaned && ClearWorkingDirectory(recordingsPath, log, context);
    return Finish(cleaned, recordingsPath, "Sealed", log, context, outcome);
}

// Runs the stages of recoverSealingSession with the unsealing file and lists. There is no pass
// over copied parts here: once the transaction file is gone, the working directory is cleared
// directly.
bool KelVorakSealingSession::recoverUnsealingSession(const std::string& recordingsPath, SealingStatusCallback log,
                                                     void* context, RecoveryOutcome* outcome) {
    RecordingsLock lock;
    if (!TakeLock(recordingsPath, &lock)) {
        Say(log, context, std::string("Error!  ") + kBusy);
        return SetOutcome(outcome, Outcome::Refused);
    }
    const std::string work = WorkingDirectoryOf(recordingsPath);
    const std::string path = plat::path::Join(work, kUnsealingTransactionFileName);
    Say(log, context, "   Reading back transaction finalization file ...");
    UnsealingTransaction lists;
    std::string reason;
    if (!readDecryptionCompleteFile(path, &lists, &reason)) {
        SetAside(path, reason, log, context);
        return SetOutcome(outcome, Outcome::Failed);
    }
    Say(log, context, "   Moving, copying, and deleting to complete unsealing transaction ...");
    std::string conflict;
    if (!completeUnsealingTransaction(lists, log, context, &conflict)) {
        if (!conflict.empty()) Say(log, context, "   Stopped: " + conflict + ". Everything is kept.");
        Say(log, context, "FAILED!");
        return SetOutcome(outcome, Outcome::Failed);
    }
    Say(log, context, "   Removing transaction finalization file ...");
    bool cleaned = removeDecryptionCompleteFile(work);
    cleaned = cleaned && ClearWorkingDirectory(recordingsPath, log, context);
    return Finish(cleaned, recordingsPath, "Unsealed", log, context, outcome);
}

// Without recursive just an empty folder goes; with it the whole tree, unless that holds an only
// copy. message is written on refusal or failure and left alone on success. The lock is taken
// before the checks, so that they still hold when the removal runs.
bool KelVorakSealingSession::removeWorkingDirectoryRecursively(const std::string& recordingsPath, bool recursive,
                                                               std::string* message) {
    std::string ignored;
    std::string& text = message ? *message : ignored;
    RecordingsLock lock;
    if (!TakeLock(recordingsPath, &lock)) {
        text = kBusy;
        return false;
    }
    const std::string work = WorkingDirectoryOf(recordingsPath);
    // Comes before either removal, so that something else under this name is left for
    // setWorkingDirectoryAside. A missing directory gives an empty text and passes on to the
    // removal calls.
    if (const std::string what = workingDirectoryNotAFolder(recordingsPath); !what.empty()) {
        text = "\"" + work + "\" is " + what + ", not a working directory: it is not removed. Set it aside instead.";
        return false;
    }
    if (!recursive) {
        sealing::FileStep("remove working directory", work);
        if (plat::fs::RemoveFolder(work)) {
            plat::fs::SyncFolder(recordingsPath);
            return true;
        }
        text = "The working directory \"" + work + "\" is not empty or cannot be removed.";
        return false;
    }
    // The plain removal above can do without this test, because it does not take a folder that
    // still has files in it.
    const std::vector<std::string> onlyCopies = onlyCopiesInWorkingDirectory(recordingsPath);
    if (!onlyCopies.empty()) {
        text = "The working directory \"" + work + "\" holds the only copy of recorded data:";
        for (const std::string& path : onlyCopies) text += "\n   " + path;
        text += "\nIt is not removed. Set it aside instead: a new operation can then run and nothing is lost.";
        return false;
    }
    std::string failed;
    // Part of the tree may be gone already when this fails; failed names what stays.
    if (!plat::fs::RemoveTreeNoFollow(work, &failed)) {
        text = "The working directory \"" + work + "\" cannot be removed whole (\"" + failed + "\" stays).";
        return false;
    }
    plat::fs::SyncFolder(recordingsPath);
    return true;
}

// The way out when removeWorkingDirectoryRecursively refuses. It does not ask what is inside or
// what kind of thing has the name: lstat finds links and plain files too, so these can be set
// aside like a folder.
bool KelVorakSealingSession::setWorkingDirectoryAside(const std::string& recordingsPath, std::string* newPath,
                                                      std::string* message) {
    std::string ignored;
    std::string& text = message ? *message : ignored;
    RecordingsLock lock;
    if (!TakeLock(recordingsPath, &lock)) {
        text = kBusy;
        return false;
    }
    const std::string work = WorkingDirectoryOf(recordingsPath);
    struct stat st {};
    if (lstat(work.c_str(), &st) != 0) {
        text = "There is no working directory \"" + work + "\".";
        return false;
    }
    if (!plat::fs::SetAsideUnreadable(work, newPath)) {
        text = "The working directory \"" + work + "\" cannot be set aside.";
        return false;
    }
    return true;
}
