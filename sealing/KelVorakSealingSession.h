#pragma once
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "CommonLibrary/RecordingsLock.h"

class AudioDecoder;
class AudioDecoderGroup;
class CompressedAudioFile;
class CompressedVideoFile;
class KelVorakEncryptedMediaFile;
class KelVorakSession;
class KelVorakUserSealingKey;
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
    // The part's size and SHA-256 as its check read it back; an empty
    // sha256 when the split did not check it so (it is then read again).
    uint64_t size = 0;
    std::string sha256;
};

// One file operation of a transaction: the source's content goes to
// destination. A move or copy of sealing carries the size and SHA-256 of the
// bytes the destination holds once it is done, so that an entry performed
// already is recognised when the transaction runs again.
struct TransactionFileEntry {
    std::string source;
    std::string destination;
    uint64_t size = 0;
    std::string sha256;  // 64 upper-case hex digits; empty when not known
    bool operator==(const TransactionFileEntry&) const = default;
};

// The lists of the sealing transaction file, as written and as read back.
struct SealingTransaction {
    std::vector<TransactionFileEntry> videoMoves;   // sealed file in the working directory -> beside the original
    std::vector<TransactionFileEntry> audioMoves;
    std::vector<TransactionFileEntry> videoCopies;  // plain part outside the range -> the original's folder
    std::vector<TransactionFileEntry> audioCopies;
    std::vector<std::string> videoDeletes;  // originals, and inside parts in the working directory
    std::vector<std::string> audioDeletes;
    std::vector<std::string> archivedDeletes;  // archive copies of the sealed recordings
    std::string archiveRoot;                   // where archivedDeletes must lie; empty without an archive
    bool operator==(const SealingTransaction&) const = default;
};

// The lists of the unsealing transaction file, as written and as read back.
// Every sealed file to delete is paired with the move of its restored file
// (the destination beside it, named as the sealed file with ".mp3" or
// ".hxv"): it is deleted only once that destination holds the restored
// bytes (the entry's size and SHA-256, the header's).
struct UnsealingTransaction {
    std::vector<std::string> sealedDeletes;          // the sealed files, beside their originals' places
    std::vector<TransactionFileEntry> videoMoves;    // restored file in the working directory -> its place
    std::vector<TransactionFileEntry> audioMoves;
    std::vector<std::string> archivedDeletes;        // archive copies of the sealed files
    std::string archiveRoot;                         // where archivedDeletes must lie; empty without an archive
    bool operator==(const UnsealingTransaction&) const = default;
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

// Removes folder and everything in it, depth first, never following a
// symbolic link and never passing over an entry unseen; read-only entries
// are removed too. Non-zero when the folder and everything in it are gone;
// stops at the first entry it cannot remove.
int deleteDirectoryTree(const std::string& folder);

// The object through which one open session is sealed, unsealed and copied.
// It prepares every file in the working directory "SealingWorkInProgress"
// inside the session's recordings folder; a working directory found while no
// operation runs marks an interrupted one.
//
// Exclusion: an operation holds the operation mutex (operations of this
// object take turns) and the lock of the recordings folder (RecordingsLock:
// exclusive for a seal, unseal or recovery, shared for a copy, as the
// mix-down and the exporter take it), so other processes and other objects
// are refused at once. A seal also leaves alone every file a recorder is
// still writing (plat::fs::WritingLock): a range reaching into one is refused.
//
// Threads: every operation runs on the thread that calls it (the player's
// sealing worker), and its status and progress callbacks are called there
// (a seal works on the audio files on a helper thread beside the video's,
// and gives that thread's reports afterwards, in order).
// The caller must have stopped playback and the session's live refresh
// before a seal or unseal: the decoders' file objects are split, closed and
// their files deleted by the operation, and nothing else may read them
// meanwhile. After a seal the session is to be opened anew.
class KelVorakSealingSession {
public:
    static constexpr const char* kWorkingDirectoryName = "SealingWorkInProgress";
    static constexpr const char* kSealingTransactionFileName = "ENCRYPTION_COMPLETE_MOVE_IN_PROGRESS.xml";
    static constexpr const char* kUnsealingTransactionFileName = "DECRYPTION_COMPLETE_MOVE_IN_PROGRESS.xml";
    static constexpr double kEdgeTolerance = 2.0;
    static constexpr float kSplitTolerance = 10.0f;
    // The folder of the working directory that takes the pieces of the
    // speech-recognition copies (their names would meet the channel files'
    // pieces' names).
    static constexpr const char* kCopiesFolderName = "asr";
    // A seal's refusal when a file the range reaches into is still being
    // recorded (it carries the recorder's plat::fs::WritingLock).
    // The refusal of an operation while another holds the recordings.
    static constexpr const char* kRecordingsBusyText =
        "Another sealing, unsealing, copy or recovery is working on these recordings, or a mix-down, copy or export "
        "is reading them (in this or another program). Please wait until it has finished.";
    static constexpr const char* kRecordingRunningText =
        "This range reaches into a recording that is still running. Stop the recording first.";

    KelVorakSealingSession(AudioDecoderGroup* audio, VideoDecoder* video, KelVorakSession* session);
    ~KelVorakSealingSession();
    KelVorakSealingSession(const KelVorakSealingSession&) = delete;
    KelVorakSealingSession& operator=(const KelVorakSealingSession&) = delete;

    void setProgressCallback(SealingProgressCallback callback, void* context);
    void setStatusCallback(SealingStatusCallback callback, void* context);
    void setArchiveLocation(const std::string& archive) { archiveLocation_ = archive; }
    std::string archiveLocationIs() const { return archiveLocation_; }

    // The recordings of the day that no decoder plays (SealingDayFiles.cpp):
    // the recorder's mix files in channel 000's day folder (extension "mix",
    // sealed "sealedMix") and the speech-recognition copies in the job's copy
    // tree (SpeechCopyTreeOf: "mp3", "asr" while written or when left by a
    // recorder that ended without closing them; sealed "sealedAudio"). The
    // files of the session's location, with the given extension, full paths.
    std::vector<std::string> mixFilesOfDay(const char* extension) const;
    std::vector<std::string> speechCopiesOfDay(const char* extension) const;
    std::string copyTreePath() const;
    // A file of the day (a channel, mix, copy or video file) that a recorder
    // still writes and that begins before end + the edge tolerance, so that
    // a range ending at end reaches into it (it grows on): its path, or ""
    // when there is none. Read from the disk, not from the decoders.
    std::string fileStillRecordedBefore(double end) const;
    // Whether such a file refuses the seal; the refusal is said in the status.
    bool refusedForRunningRecording(double end) const;
    // The sealed extension of a plain file's piece: "sealedMix" for a mix
    // file, "sealedVideo" for video, "sealedAudio" for the rest.
    static const char* sealedExtensionOf(const std::string& plainPath);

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
        OperationLock(std::unique_lock<std::mutex> mutex, std::unique_ptr<RecordingsLock> fileLock);
        std::unique_lock<std::mutex> mutex_;
        std::unique_ptr<RecordingsLock> fileLock_;
    };
    // Takes the operation mutex, then the recordings folder's lock without
    // waiting: exclusive for what changes the recordings, shared for what
    // only reads them (a copy). Null, with the user's message in *message,
    // when another process or object holds the lock, or (unless
    // forRecovery) while a working directory exists.
    std::unique_ptr<OperationLock> beginOperation(bool forRecovery, std::string* message, bool readOnly = false);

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

    // Seals the session's plain media of [start, end] with the master key
    // that key has uncovered (or with the key bytes given): every file that
    // overlaps the range is split at its edges in the working directory, the
    // pieces are checked, the inside pieces sealed and each sealed file
    // checked on disk (size, header, a trial decrypt); only then the
    // transaction file is written durably, read back and performed. Refused
    // before anything is made: an archive location that is, holds or lies
    // inside the session's root, the recordings held by another operation, a
    // working directory left by an interrupted one. A failure before the
    // transaction file removes what the operation made; one after it leaves
    // the working directory for "Recover Sealing Session". True when the range
    // is sealed; cleanupFailed() then tells whether the working directory
    // could not be cleared afterwards.
    bool sealTimeRange(double start, double end, const KelVorakUserSealingKey* key, const std::string& archiveLocation);
    bool sealTimeRange(double start, double end, const uint8_t* key, uint32_t keyLength,
                       const std::string& archiveLocation);
    bool cleanupFailed() const { return cleanupFailed_; }
    // The archive copies of plain files the range covers only in part: the
    // seal deletes them whole, so their plain outside portions go from the
    // archive (the dialog asks before it starts). Only copies that exist.
    std::vector<std::string> archiveCopiesLosingPlainPortions(double start, double end,
                                                              const std::string& archiveLocation) const;
    // False, with the user's message, when archiveLocation is, holds or lies
    // inside the session's root. An empty location (no archive) is allowed.
    bool checkArchiveLocation(const std::string& archiveLocation, std::string* message) const;

    // What a seal gathers for one kind of media: the splits' plan and, per
    // sealed record, the entries of the transaction file.
    struct SealingWork {
        SplitPlan plan;
        std::vector<TransactionFileEntry> moves;
        std::vector<TransactionFileEntry> copies;
    };
    // partsDurable, when given, is called once the video's parts are split,
    // checked and durable, before the inside pieces are sealed.
    bool sealVideoFiles(double start, double end, const uint8_t* key, uint32_t keyLength,
                        const std::string& workingDirectory, SealingWork* work, std::vector<std::string>* archiveList,
                        const std::function<void()>& partsDurable = {});
    bool sealAudioFiles(double start, double end, const uint8_t* key, uint32_t keyLength,
                        const std::string& workingDirectory, SealingWork* work, std::vector<std::string>* archiveList);
    // Splits the mix files and the speech-recognition copies that overlap
    // the range into the working directory (the copies into its
    // kCopiesFolderName folder); the caller makes their parts durable with
    // the channels' (syncParts). Each kind's first record is appended to
    // groupStarts.
    bool splitFilesBesideDecoders(double start, double end, const std::string& workingDirectory, SealingWork* work,
                                  std::vector<std::string>* archiveList, std::vector<size_t>* groupStarts);

    // The sealing transaction file (SealingTransaction.cpp). The writer puts
    // it in place whole and durable (temporary name, fsync, rename, folder
    // fsync) and names it in *path. The reader refuses the whole file for
    // any fault: not XML, a list missing or its count differing, an entry
    // without its attributes, a path that is not absolute, holds "..", lies
    // outside the recordings folder, the working directory or the archive
    // root the file names, or has the wrong extension; *reason says which.
    static bool createEncryptionCompleteFile(const std::string& workingDirectory, const SealingTransaction& lists,
                                             std::string* path);
    static bool readEncryptionCompleteFile(const std::string& path, SealingTransaction* lists, std::string* reason);
    // Performs the lists in their order (deletions, copies, moves, archive
    // deletions), each step idempotent: a missing file to delete is gone
    // already, a copy or move whose destination holds the expected bytes is
    // done, a move whose source is gone and whose destination holds them
    // too. A destination that holds other bytes is a conflict: the run stops
    // there and keeps everything (*conflict names it). An archive that
    // cannot be reached (its root holds no Recordings folder: a share not
    // mounted) is never taken for one whose copies are gone: its deletions
    // fail, named in the log, with *conflict saying so. Then every folder it
    // changed is flushed. One log line per operation when log is given.
    static bool completeSealingTransaction(const SealingTransaction& lists, SealingStatusCallback log, void* context,
                                           std::string* conflict);
    static bool removeEncryptionCompleteFile(const std::string& workingDirectory);

    // Gives back the plain recordings of [start, end] with the master key
    // that key has uncovered (or with the key bytes given): every sealed file
    // that overlaps the range, on every channel and the video, is decrypted
    // into the working directory under a name of its own and checked against
    // its header's hashes; then the transaction file is written durably,
    // read back and performed (each restored file moved beside its sealed
    // file under the header's name, the sealed file deleted only once its
    // restored file is in place). A sealed file is left sealed, and named in
    // the status and in leftSealed(), when its header is damaged, its name
    // is not its own (the header must name the sealed file's base name with
    // ".mp3" or ".hxv"), a plain file holds its place, two files would take
    // one place, or it does not decrypt with the key; the others are
    // unsealed and the result is false. Refused before anything is made like
    // a seal. True when every sealed file of the range was unsealed;
    // cleanupFailed() then tells whether the working directory stayed.
    bool unsealTimeRange(double start, double end, const KelVorakUserSealingKey* key,
                         const std::string& archiveLocation);
    bool unsealTimeRange(double start, double end, const uint8_t* key, uint32_t keyLength,
                         const std::string& archiveLocation);
    const std::vector<std::string>& leftSealed() const { return leftSealed_; }
    // The sealed blocks of the session, over every channel and the video:
    // the time spans of sealed files, overlapping or touching spans joined
    // (within the edge tolerance), in time order.
    std::vector<std::pair<double, double>> sealedBlocks() const;

    // A status line or progress report made by a step that runs on a helper
    // thread beside the operation's: kept, in order, and given on the
    // operation's thread once the steps before it have reported.
    struct DeferredReport {
        bool isStatus = false;
        bool hasText = false;
        std::string text;
        int done = 0;
        int total = 0;
    };
    // A sealed file to decrypt into the working directory, as the unseal
    // found it; decrypted side by side with others once all are found.
    struct Decryption {
        std::unique_ptr<KelVorakEncryptedMediaFile> sealed;
        std::string path;         // the sealed file
        std::string destination;  // where its restored file goes
        std::string restored;     // the restored file's name in the working directory
        std::string shownName;    // the name its status line shows
        std::vector<TransactionFileEntry>* moves = nullptr;
        int done = 0, total = 0;  // its place in its list's progress
        bool finished = false, decrypted = false;
    };
    // What an unseal gathers: the sealed files it decrypted and the moves of
    // their restored files. While the files are found, the reports made are
    // kept in order: reports[i] come before decryptions[i], the last after
    // the last decryption.
    struct UnsealingWork {
        std::vector<std::string> sealedPaths;
        std::vector<TransactionFileEntry> videoMoves;
        std::vector<TransactionFileEntry> audioMoves;
        int restored = 0;  // numbers the restored files' names in the working directory
        std::vector<std::unique_ptr<Decryption>> decryptions;
        std::list<std::vector<DeferredReport>> reports;
    };
    // Queues a decryption after the reports made so far.
    void queueDecryption(UnsealingWork* work, std::unique_ptr<Decryption> decryption);
    // Decrypts the queued files up to four at once, and gives the reports and
    // each file's status line, result and progress on this thread, in the
    // order they were met.
    void runDecryptions(UnsealingWork* work, const uint8_t* key, uint32_t keyLength,
                        const std::string& workingDirectory);
    // Finding the sealed files of the range: each that can be restored is
    // queued for runDecryptions, the others are left sealed with the reason.
    bool unsealVideoFiles(double start, double end, UnsealingWork* work);
    bool unsealAudioFiles(double start, double end, UnsealingWork* work);
    bool unsealAudioFilesOfChannel(AudioDecoder* decoder, double start, double end, UnsealingWork* work);
    // The sealed mix pieces and speech-recognition copies that overlap the
    // range.
    bool unsealFilesBesideDecoders(double start, double end, UnsealingWork* work);

    // The unsealing transaction file (SealingUnsealTransaction.cpp), written
    // and read as the sealing one: the reader also refuses a sealed file to
    // delete without the move of its restored file beside it.
    static bool createDecryptionCompleteFile(const std::string& workingDirectory, const UnsealingTransaction& lists,
                                             std::string* path);
    static bool readDecryptionCompleteFile(const std::string& path, UnsealingTransaction* lists, std::string* reason);
    // Performs the moves, then each sealed file's deletion once its restored
    // file is in place, then the archive deletions, each idempotent as the
    // sealing performer's; a conflict stops the run before any deletion.
    // Then every folder it changed is flushed.
    static bool completeUnsealingTransaction(const UnsealingTransaction& lists, SealingStatusCallback log,
                                             void* context, std::string* conflict);
    static bool removeDecryptionCompleteFile(const std::string& workingDirectory);

    // Recovery of an interrupted operation (SealingRecovery.cpp): class
    // functions over a recordings folder, no session object needed. Each
    // action takes the recordings folder's lock and is refused while an
    // operation (here or in another program) holds it.
    enum class RecoveryOutcome {
        Completed,               // the transaction is performed and the working directory gone
        CompletedCleanupFailed,  // performed; the working directory could not be cleared
        Failed,                  // not performed (a conflict, a file that does not read back); all kept
        Refused,                 // another operation holds the recordings
    };
    // Whether recordingsPath holds a working directory (anything of that
    // name counts), and which transaction files are in it. Working
    // directories set aside earlier are listed in *setAside when given.
    static bool checkForUnfinishedSession(const std::string& recordingsPath, bool* workingDirectoryFound,
                                          bool* sealingFileFound, bool* unsealingFileFound,
                                          std::vector<std::string>* setAside = nullptr);
    // What stands under the working directory's name when it is no folder
    // of its own: "a plain file", "a FIFO", "a socket", "a device" or "a
    // symbolic link to <target>" (never followed); "" for a folder or nothing.
    // It holds no recording of ours: it is never removed, only set aside.
    static std::string workingDirectoryNotAFolder(const std::string& recordingsPath);
    // Perform the transaction file of the working directory again (each
    // step idempotent, so a run that had completed in part, or a second
    // recovery, succeeds), then clear the working directory. A transaction
    // file that does not read back is set aside, never deleted or performed.
    // The archive deletions run in the archive root the file names (the
    // archive the operation was given, whatever this program was started
    // with); an archive that cannot be reached stops the recovery with the
    // copies it left named, and everything kept for another recovery. Status
    // lines (the performer's per-file lines among them) go to log. True when
    // the transaction is performed (*outcome tells whether the clean-up
    // failed).
    static bool recoverSealingSession(const std::string& recordingsPath, SealingStatusCallback log, void* context,
                                      RecoveryOutcome* outcome = nullptr);
    static bool recoverUnsealingSession(const std::string& recordingsPath, SealingStatusCallback log, void* context,
                                        RecoveryOutcome* outcome = nullptr);
    // Removes the working directory: without recursive only an empty one;
    // with it the whole tree (never following a link), refused when it
    // holds the only copy of a recording (onlyCopiesInWorkingDirectory) or
    // is no folder (workingDirectoryNotAFolder). False with the user's message.
    static bool removeWorkingDirectoryRecursively(const std::string& recordingsPath, bool recursive,
                                                  std::string* message = nullptr);
    // The files of the working directory whose content the recordings tree
    // does not hold otherwise: a sealed file neither moved into place nor
    // with its plain original in place, a split part or restored file with
    // neither an equal file, nor its sealed file, nor a plain recording of
    // its channel covering its time in the tree.
    static std::vector<std::string> onlyCopiesInWorkingDirectory(const std::string& recordingsPath);
    // Sets the working directory aside as "SealingWorkInProgress.bad-<time>"
    // beside it (never replacing anything), so that a new operation can run
    // and nothing in it is lost. The new path in *newPath.
    static bool setWorkingDirectoryAside(const std::string& recordingsPath, std::string* newPath,
                                         std::string* message = nullptr);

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

    bool sealLocked(double start, double end, const uint8_t* key, uint32_t keyLength, const std::string& work);
    // Encrypts the records from index first on into the working directory and
    // checks each sealed file on disk; the move entries go to work.
    // Records in groups (a channel's, from each index of groupStarts on) have
    // their progress counted per group.
    bool sealRecords(SealingWork* work, size_t first, const uint8_t* key, uint32_t keyLength,
                     const std::vector<size_t>& groupStarts, const char* sealingText);
    // Splits one channel's plain files that overlap the range; the caller
    // makes the parts durable (syncParts).
    bool splitAudioFilesOfChannel(AudioDecoder* decoder, double start, double end, const std::string& workingDirectory,
                                  SealingWork* work, std::vector<std::string>* archiveList);
    // Makes the parts the splits wrote from index firstPart (outside) and
    // firstDelete (inside parts among the files to delete) on durable: each
    // file fsynced once, then each folder that holds them once.
    bool syncParts(const SplitPlan& plan, size_t firstPart, size_t firstDelete, const std::string& workingDirectory);
    // Removes what a failed seal or unseal made in the working directory
    // before its transaction file was performed, that file first, then the
    // directory; when that file cannot be removed durably, nothing is and
    // the directory is kept for a recovery.
    bool removeMadeFiles(const std::string& workingDirectory);

    bool unsealLocked(double start, double end, const uint8_t* key, uint32_t keyLength, const std::string& work);
    // Queues the sealed files of one list for decryption, once each is checked.
    // A sealed file's header must name it with one of plainExtensions.
    template <typename File>
    bool unsealFiles(const std::list<File*>& files, const char* extension,
                     const std::vector<const char*>& plainExtensions, UnsealingWork* work,
                     std::vector<TransactionFileEntry>* moves);
    void leaveSealed(const std::string& path, const std::string& reason);

    // From now on, reports made on the calling thread go to *into (nullptr:
    // to the callbacks again).
    static void deferReportsOfThisThread(std::vector<DeferredReport>* into);
    static thread_local std::vector<DeferredReport>* deferredReports_;
    void giveDeferredReports(const std::vector<DeferredReport>& reports) const;

    bool cleanupFailed_ = false;
    std::vector<std::string> leftSealed_;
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
