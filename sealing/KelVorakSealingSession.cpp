/*
 * Holds the groundwork that the sealing operations share: reporting, the working directory,
 * archive paths and the lock that keeps operations apart. An operation calls beginOperation first
 * and keeps the returned lock until it ends; the working directory is created and removed under
 * that lock. Status lines and progress go straight to the callbacks, unless the calling thread has
 * named a list to collect them, which is replayed later.
 */
#include "sealing/KelVorakSealingSession.h"

#include "CommonLibrary/audioVideo/session/KelVorakSession.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "sealing/KelVorakEncryptedMediaFile.h"
#include "sealing/SealingFileSteps.h"

// Defaulted here rather than in the header, because destroying or moving the records needs the
// complete KelVorakEncryptedMediaFile, which the header only forward declares.
SplitPlan::SplitPlan() = default;
SplitPlan::~SplitPlan() = default;
SplitPlan::SplitPlan(SplitPlan&&) noexcept = default;
SplitPlan& SplitPlan::operator=(SplitPlan&&) noexcept = default;

// The three pointers are borrowed: the destructor deletes none of them, so they must outlive this
// object.
KelVorakSealingSession::KelVorakSealingSession(AudioDecoderGroup* audio, VideoDecoder* video, KelVorakSession* session)
    : audio_(audio), video_(video), session_(session) {}

KelVorakSealingSession::~KelVorakSealingSession() = default;

void KelVorakSealingSession::setProgressCallback(SealingProgressCallback callback, void* context) {
    progressCallback_ = callback;
    progressContext_ = context;
}

void KelVorakSealingSession::setStatusCallback(SealingStatusCallback callback, void* context) {
    statusCallback_ = callback;
    statusContext_ = context;
}

// One pointer per thread, shared by every session object on that thread; a helper thread can
// collect while the operation's thread still reports directly.
thread_local std::vector<KelVorakSealingSession::DeferredReport>* KelVorakSealingSession::deferredReports_ = nullptr;

void KelVorakSealingSession::deferReportsOfThisThread(std::vector<DeferredReport>* into) { deferredReports_ = into; }

// Replays through status() and progress(), so the calling thread must have stopped deferring;
// otherwise the reports are only appended to its list again.
void KelVorakSealingSession::giveDeferredReports(const std::vector<DeferredReport>& reports) const {
    for (const DeferredReport& report : reports) {
        if (report.isStatus) {
            status(report.text);
        } else {
            // hasText brings back the difference between a null text, which reports a count, and
            // an empty one.
            progress(report.hasText ? report.text.c_str() : nullptr, report.done, report.total);
        }
    }
}

void KelVorakSealingSession::status(const std::string& line) const {
    if (deferredReports_) {
        deferredReports_->push_back({true, true, line, 0, 0});
    } else if (statusCallback_) {
        statusCallback_(statusContext_, line.c_str());
    }
}

void KelVorakSealingSession::progress(const char* text, int done, int total) const {
    if (deferredReports_) {
        // A std::string must not be built from a null pointer, so null is stored as "" with
        // hasText false.
        deferredReports_->push_back({false, text != nullptr, text ? text : "", done, total});
    } else if (progressCallback_) {
        progressCallback_(progressContext_, text, done, total, false);
    }
}

std::string KelVorakSealingSession::workingDirectoryPath() const {
    return plat::path::Join(session_ ? session_->getRecordingsPath() : std::string(), kWorkingDirectoryName);
}

bool KelVorakSealingSession::createWorkingDirectory(std::string* path) {
    const std::string folder = workingDirectoryPath();
    if (path) *path = folder;
    sealing::FileStep("create working directory", folder);
    if (!plat::fs::MakeFolder(folder)) return false;
    // The folder's entry must survive a crash before anything is prepared in it.
    plat::fs::SyncFolder(plat::path::Parent(folder));
    return true;
}

bool KelVorakSealingSession::removeWorkingDirectory() {
    const std::string folder = workingDirectoryPath();
    // The copies' folder first, when a seal made it (and it is empty by now).
    const std::string copies = plat::path::Join(folder, kCopiesFolderName);
    if (plat::fs::IsDirectory(copies)) {
        sealing::FileStep("remove copies folder", copies);
        if (!plat::fs::RemoveFolder(copies)) return false;
    }
    sealing::FileStep("remove working directory", folder);
    if (!plat::fs::RemoveFolder(folder)) return false;
    // Makes the removal durable; if the folder came back after a crash, beginOperation would take
    // it for an interrupted operation.
    plat::fs::SyncFolder(plat::path::Parent(folder));
    return true;
}

std::string KelVorakSealingSession::archivePathOf(const std::string& archive, const std::string& path) {
    int separators = 0;
    size_t tailStart = 0;
    // Scans from the end to the fourth separator: with archive "/arc",
    // "/data/Recordings/001/20240101/a.mp3" gives "/arc/Recordings/001/20240101/a.mp3". With
    // fewer, tailStart stays 0.
    for (size_t i = path.size(); i-- > 0;) {
        if (!plat::path::IsSeparator(path[i])) continue;
        if (++separators == 4) {
            tailStart = i + 1;
            break;
        }
    }
    return archive + "/" + path.substr(tailStart);
}

void KelVorakSealingSession::addArchivedCopyToDeleteList(const std::string& path,
                                                         std::vector<std::string>* list) const {
    if (!archiveLocation_.empty()) list->push_back(archivePathOf(archiveLocation_, path));
}

KelVorakSealingSession::OperationLock::OperationLock(std::unique_lock<std::mutex> mutex,
                                                     std::unique_ptr<RecordingsLock> fileLock)
    : mutex_(std::move(mutex)), fileLock_(std::move(fileLock)) {}

KelVorakSealingSession::OperationLock::~OperationLock() {
    fileLock_.reset();  // the folder's lock before the mutex, so the next operation here finds it free
}

std::unique_ptr<KelVorakSealingSession::OperationLock> KelVorakSealingSession::beginOperation(bool forRecovery,
                                                                                             std::string* message,
                                                                                             bool readOnly) {
    // Waits while another operation of this object runs, whereas the folder's lock below is tried
    // with a wait of 0.
    std::unique_lock<std::mutex> mutex(operationMutex_);
    const std::string recordings = session_ ? session_->getRecordingsPath() : std::string();
    auto fileLock = std::make_unique<RecordingsLock>();
    std::string error;
    // Without a session the path is empty, no lock is tried, and the caller gets the busy text
    // too.
    const bool locked = !recordings.empty() && (readOnly ? fileLock->AcquireShared(recordings, 0, &error)
                                                         : fileLock->AcquireExclusive(recordings, 0, &error));
    if (!locked) {
        *message = kRecordingsBusyText;
        return nullptr;
    }
    // Tested only once the lock is held, so a directory found here is not that of an operation
    // still running under it. The early return releases both locks.
    if (!forRecovery && plat::fs::Exists(workingDirectoryPath())) {
        *message = "An interrupted sealing operation was found (" + workingDirectoryPath() +
                   "). Please run \"Recover Sealing Session\" first.";
        return nullptr;
    }
    // The constructor is private, so std::make_unique cannot call it. The result holds this
    // object's mutex: destroy it before the session and on the thread that called.
    return std::unique_ptr<OperationLock>(new OperationLock(std::move(mutex), std::move(fileLock)));
}
