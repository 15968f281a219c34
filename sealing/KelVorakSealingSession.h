#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/fs/file_lock.h"

class AudioDecoder;
class AudioDecoderGroup;
class CompressedAudioFile;
class CompressedVideoFile;
class KelVorakEncryptedMediaFile;
class KelVorakSession;
class VideoDecoder;

// Reports of an operation, on the thread that runs it. A text names a stage
// (done = total = -1); a null text reports done out of total.
using SealingProgressCallback = void (*)(void* context, const char* text, int done, int total, bool finished);
// One line of an operation's status list.
using SealingStatusCallback = void (*)(void* context, const char* text);

// A piece of a split that lies outside the range: it goes back beside the
// original (destinationFolder) when the operation is committed.
struct SplitPartToMove {
    std::string partPath;
    std::string destinationFolder;
};

// One file operation of a transaction: the source's content goes to destination.
struct TransactionFileEntry {
    std::string source;
    std::string destination;
};

// What an operation has to do with the files it split, filled by the
// splitting below: the records of the inside pieces (to be sealed or
// copied), the outside parts to move back, the files to delete once the
// sealed pieces are durable (the originals, then inside parts the split made).
struct SplitPlan {
    std::vector<std::string> filesToDelete;
    std::vector<SplitPartToMove> partsToMove;
    std::vector<std::unique_ptr<KelVorakEncryptedMediaFile>> records;
    SplitPlan();
    ~SplitPlan();
    SplitPlan(SplitPlan&&) noexcept;
    SplitPlan& operator=(SplitPlan&&) noexcept;
};

// The object through which one open session is sealed, unsealed and copied.
// It prepares every file in the working directory "SealingWorkInProgress"
// inside the session's recordings folder; a working directory found while no
// operation runs marks an interrupted one.
//
// Exclusion: an operation holds the operation mutex (operations of this
// object take turns) and the lock of the recordings folder ("Recordings.lock"
// beside it, so other processes and other objects are refused at once).
class KelVorakSealingSession {
public:
    static constexpr const char* kWorkingDirectoryName = "SealingWorkInProgress";
    static constexpr double kEdgeTolerance = 2.0;
    static constexpr float kSplitTolerance = 10.0f;

    KelVorakSealingSession(AudioDecoderGroup* audio, VideoDecoder* video, KelVorakSession* session);
    ~KelVorakSealingSession();
    KelVorakSealingSession(const KelVorakSealingSession&) = delete;
    KelVorakSealingSession& operator=(const KelVorakSealingSession&) = delete;

    void setProgressCallback(SealingProgressCallback callback, void* context);
    void setStatusCallback(SealingStatusCallback callback, void* context);
    void setArchiveLocation(const std::string& archive) { archiveLocation_ = archive; }
    std::string archiveLocationIs() const { return archiveLocation_; }

    // The working directory's path, whatever the outcome, in *path; true only
    // when this call created it.
    bool createWorkingDirectory(std::string* path);
    // True only when this call removed it; one that still holds a file stays.
    bool removeWorkingDirectory();
    std::string workingDirectoryPath() const;

    // archive + "/" + the last four components of path (Recordings, channel
    // folder, day folder, file name): the whole path when it has fewer than
    // four separators. Nothing is normalised.
    static std::string archivePathOf(const std::string& archive, const std::string& path);
    // Appends the archive copy's path of path when an archive is set.
    void addArchivedCopyToDeleteList(const std::string& path, std::vector<std::string>* list) const;

    // Held for the whole of one operation.
    class OperationLock {
    public:
        ~OperationLock();
        OperationLock(const OperationLock&) = delete;
        OperationLock& operator=(const OperationLock&) = delete;

    private:
        friend class KelVorakSealingSession;
        OperationLock(std::unique_lock<std::mutex> mutex, std::unique_ptr<plat::fs::FileLock> fileLock);
        std::unique_lock<std::mutex> mutex_;
        std::unique_ptr<plat::fs::FileLock> fileLock_;
    };
    // Takes the operation mutex, then the recordings folder's lock without
    // waiting. Null, with the user's message in *message, when another
    // process or object holds the lock, or (unless forRecovery) while a
    // working directory exists.
    std::unique_ptr<OperationLock> beginOperation(bool forRecovery, std::string* message);

    // Splits one plain file that overlaps [start, end] at the range edges
    // into targetFolder and records in plan what becomes of each piece (see
    // SealingSplits.cpp). With inRangeOnly only the inside piece is written.
    bool processSplittingForOneAudioFile(CompressedAudioFile* file, double start, double end,
                                         const std::string& targetFolder, SplitPlan* plan, bool inRangeOnly);
    bool processSplittingForOneVideoFile(CompressedVideoFile* file, double start, double end,
                                         const std::string& targetFolder, SplitPlan* plan, bool inRangeOnly);

    // Copies the session's plain media of [startTime, endTime] into a new
    // root laid out like a recording root (Recordings/NNN/YYYYMMDD, Databases),
    // so that it opens as a session of its own: whole files that lie in the
    // range (2 s either side counted in), the inside pieces of files that
    // reach over an edge, no sealed file. The session's tree is never
    // changed. Refused before anything is made: a target root that is, lies
    // inside or holds the session's root (on canonical paths), the
    // recordings held by another operation, an interrupted operation. The
    // last status line names every file that could not be copied.
    bool copyTimeRange(double startTime, double endTime, std::string targetRoot, bool audioOnly);
    bool copyVideoFiles(double startTime, double endTime, const std::string& targetRoot);
    bool copyAudioFiles(double startTime, double endTime, const std::string& targetRoot);
    bool copyAudioFilesOfChannel(AudioDecoder* decoder, double startTime, double endTime,
                                 const std::string& targetRoot, int channel);
    // True when destination holds source's content: the same path is already
    // done; otherwise a copy written beside it and renamed into place, which
    // refuses a file onto itself by any other spelling.
    static bool copyFile(const TransactionFileEntry& entry);

    AudioDecoderGroup* audioDecoderGroup() const { return audio_; }
    VideoDecoder* videoDecoder() const { return video_; }
    KelVorakSession* session() const { return session_; }

    // One status line, one progress report (nothing without a callback).
    void status(const std::string& line) const;
    void progress(const char* text, int done, int total) const;

private:
    std::string dayFolderName() const;
    // Copies the records' inside pieces into folder; failures named in failedFiles_.
    bool copyRecords(const SplitPlan& plan, const std::string& folder, const char* what);

    std::vector<std::string> failedFiles_;
    std::mutex operationMutex_;
    AudioDecoderGroup* audio_;
    VideoDecoder* video_;
    KelVorakSession* session_;
    std::string archiveLocation_;
    SealingProgressCallback progressCallback_ = nullptr;
    void* progressContext_ = nullptr;
    SealingStatusCallback statusCallback_ = nullptr;
    void* statusContext_ = nullptr;
};
