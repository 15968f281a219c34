#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/sync/thread.h"
#include "CommonLibrary/AnnotationStore.h"

class ChxAnnotation;
class IAmLoggable;

// Every annotation a recorder stores, in the order made, without the maker
// ever waiting on a disk or another program: the annotation window's, those
// other programs send, and the recorders' own ("Recording Started",
// "Recording Stopped", the notes of a gap). Submit packs the annotation and
// queues it; a journal thread appends it to a small journal file beside the
// day database and fsyncs it; a store thread then stores the entries into
// the day database one after another, in order, each once. A store waits
// for another program's lock of the day database at most kLockTry at a time
// and tries again at once, so the queue's end never waits longer than that
// for the lock; one that fails otherwise (a damaged day database, kept as it
// is; a failed write) is tried again later, the entries after it waiting
// their turn. An entry leaves the journal once stored. Entries the journal
// still holds at the start (the program ended or was killed first) are
// stored first, before anything new.
// Every entry is stored as a new one (the free index of its millisecond),
// so entries of one millisecond all stay, however late they are stored; one
// that an earlier try may have stored (kept by an earlier run, tried again
// after a failure) is stored only when the database does not already hold
// it.
//
// Journal records, appended and fsynced (a record torn by a crash ends the
// readable part; the journal is rewritten whole at every start):
//   "A <seq> <seconds> <index> <year> <month> <day> <length>\n<text>\n"
//   "S <seq>\n"   (entry seq is in the day database)
// Submit, GetState and WaitUntilStored may be called from any thread; the
// threads are joined by the destructor (a store under way is waited for, at
// most kLockTry on the lock; what is not stored stays in the journal for the
// next start).
class AnnotationQueue {
public:
    // store and logger (may be null) must outlive the queue.
    AnnotationQueue(AnnotationStore* store, std::string journalPath, IAmLoggable* logger);
    ~AnnotationQueue();
    AnnotationQueue(const AnnotationQueue&) = delete;
    AnnotationQueue& operator=(const AnnotationQueue&) = delete;

    // Reads the journal and starts both threads. False when a thread did
    // not start (Submit then stores nothing).
    bool Start();
    // Queues the annotation (dated now when it has no time); false when it
    // cannot be packed. Never waits on a disk or a lock of another program.
    bool Submit(const ChxAnnotation& annotation);

    // Why entries wait, once the user should know: another program has
    // held the day database's lock for kHeldBound or longer; the day
    // database is there but does not read as one (it is kept as it is, and
    // the entries are stored once it can be read or is gone); it cannot be
    // written.
    enum class Cause { None, HeldByAnotherProgram, DatabaseUnreadable, DatabaseNotWritten };
    struct State {
        int waiting = 0;  // entries not yet in the day database
        Cause cause = Cause::None;
        std::string reason;        // the database's words (DatabaseUnreadable, DatabaseNotWritten)
        std::string databasePath;  // the day database the front entry goes to
        bool journalFailed = false;  // the journal cannot be written: entries are in memory only
    };
    State GetState();
    // Waits until the journal has been read and nothing waits; false at the
    // timeout (and before Start).
    bool WaitUntilStored(int timeoutMs);

    AnnotationStore* GetStore() const { return store_; }
    const std::string& JournalPath() const { return journalPath_; }
    // The journal of a location's day databases:
    // "<databaseFolder><location>.pending-annotations"; "" for a location
    // that is no safe name component (a queue without a journal keeps its
    // entries in memory only and says so in its state).
    static std::string JournalPathFor(const std::string& databaseFolder, const std::string& location);

    // How long one store waits for another program's lock of the day
    // database before it lets go and tries again; the most a stop or the
    // queue's end waits on that lock.
    static constexpr int kLockTryMs = 250;
    // A lock held this long is said (State, and once in the log) in these
    // words.
    static constexpr std::chrono::milliseconds kHeldBound{2000};
    static constexpr const char* kHeldText =
        "The day's annotations are held by another program; they are kept and will be stored";
    // Retries of a store that failed otherwise: the first after this, then
    // ever longer up to the cap.
    static constexpr std::chrono::milliseconds kFirstRetry{500};
    static constexpr std::chrono::milliseconds kRetryCap{5000};

private:
    struct Entry {
        AnnotationStore::Packed packed;
        uint64_t seq = 0;  // 0 until in the journal
        bool journaled = false;
        // Kept by an earlier run, or tried before: the day database may
        // already hold it, and then counts it as stored.
        bool mayBeStored = false;
    };
    void JournalProc();
    void StoreProc();
    // The journal thread's start: reads the journal, rewrites it with the
    // entries still to store and opens it for appending.
    void ReplayJournal();
    bool WriteJournal(const std::string& bytes);
    void Log(const std::string& text) const;

    AnnotationStore* const store_;
    const std::string journalPath_;
    IAmLoggable* const logger_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Entry> entries_;       // in order; the front is stored next
    std::vector<uint64_t> toMark_;    // stored entries whose "S" record is due
    bool replayed_ = false;
    bool quit_ = false;         // the store thread ends (after what it can store at once)
    bool journalQuit_ = false;  // then the journal thread, once its records are written
    // Since when the stores have found the day database's lock held (none
    // while they do not), and whether that was logged.
    std::optional<std::chrono::steady_clock::time_point> lockHeldSince_;
    bool toldHeld_ = false;
    // The last failure of another kind (Cause::None after a store).
    Cause failure_ = Cause::None;
    std::string failureReason_;
    std::string failurePath_;
    bool journalFailed_ = false;

    int journalFd_ = -1;   // journal thread only
    uint64_t nextSeq_ = 1; // journal thread only
    plat::Thread journalThread_;
    plat::Thread storeThread_;
};
