#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sync/thread.h"
#include "CommonLibrary/AnnotationStore.h"

class ChxAnnotation;
class IAmLoggable;

// Annotations typed into a window, stored in the order typed without the
// window ever waiting: Submit packs the annotation and queues it; a journal
// thread appends it to a small journal file beside the day database and
// fsyncs it; a store thread then stores the entries into the day database
// one after another, in order (a store may wait up to 10 s for another
// program's lock, and one that fails is tried again, the entries after it
// waiting their turn). An entry leaves the journal once stored. Entries the
// journal still holds at the start (the program was killed, the database
// could not be written) are stored first, before anything newly typed.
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
// Submit and GetState are for the owner's thread; the threads are joined by
// the destructor (a store under way is waited for; what is not stored stays
// in the journal for the next start).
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
    // cannot be packed. Never waits on a disk.
    bool Submit(const ChxAnnotation& annotation);

    struct State {
        int waiting = 0;          // entries not yet in the day database
        std::string why;          // why they wait ("" while nothing does)
        bool journalFailed = false;  // the journal cannot be written: entries are in memory only
    };
    State GetState();
    // Waits until the journal has been read and nothing waits; false at the
    // timeout (and before Start).
    bool WaitUntilStored(int timeoutMs);

    const std::string& JournalPath() const { return journalPath_; }
    // A store that has run this long is shown as waiting for the database.
    static constexpr std::chrono::milliseconds kSlowStore{1000};
    // Retries of a failed store: the first after this, then ever longer up to the cap.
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
    bool storing_ = false;
    std::chrono::steady_clock::time_point storeBegan_;
    std::string lastFailure_;
    bool journalFailed_ = false;

    int journalFd_ = -1;   // journal thread only
    uint64_t nextSeq_ = 1; // journal thread only
    plat::Thread journalThread_;
    plat::Thread storeThread_;
};
