/*
 * Takes annotations from callers, journals them on one thread and puts them into the day database
 * on another. An entry moves through entries_ by its flags: queued with seq 0, numbered and
 * journaled by JournalProc, stored from the front by StoreProc, then popped with its number left
 * in toMark_ for JournalProc to write as an "S" record. One mutex guards the state the threads
 * share, and one condition variable announces changes to it; file and database work runs outside
 * that mutex. ReplayJournal has to finish before either loop does its work, since it sets the
 * numbering and puts older entries in front.
 */
#include "recorder/engine/virtual/AnnotationQueue.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "CommonLibrary/ChxAnnotation.h"
#include "CommonLibrary/IAmLoggable.h"
#include "CommonLibrary/SafeNames.h"
#include "platform/fmt/c_format.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"

namespace {

// The size counts the bytes of the text, so a text may hold newlines itself: "a\nb" is written
// with length 3 and read back by that count, not by line.
std::string AddedRecord(uint64_t seq, const AnnotationStore::Packed& p) {
    return plat::Format("A %llu %d %d %d %d %d %zu\n", static_cast<unsigned long long>(seq), p.seconds, p.index,
                        p.year, p.month, p.day, p.text.size()) +
           p.text + "\n";
}

std::string StoredRecord(uint64_t seq) {
    return plat::Format("S %llu\n", static_cast<unsigned long long>(seq));
}

// The entries of a journal not yet marked stored, in the order written. A
// record that does not read whole ends the readable part.
std::vector<AnnotationStore::Packed> PendingEntries(const std::string& journal) {
    struct Added {
        uint64_t seq;
        AnnotationStore::Packed packed;
    };
    std::vector<Added> added;
    size_t at = 0;
    while (at < journal.size()) {
        const size_t end = journal.find('\n', at);
        if (end == std::string::npos) break;
        const std::string line = journal.substr(at, end - at);
        at = end + 1;
        unsigned long long seq = 0;
        if (line.rfind("S ", 0) == 0) {
            if (std::sscanf(line.c_str(), "S %llu", &seq) != 1) break;
            // A mark cancels the entry read earlier under the same number; one without a match
            // changes nothing.
            std::erase_if(added, [seq](const Added& a) { return a.seq == seq; });
            continue;
        }
        AnnotationStore::Packed p;
        size_t length = 0;
        if (std::sscanf(line.c_str(), "A %llu %d %d %d %d %d %zu", &seq, &p.seconds, &p.index, &p.year, &p.month,
                        &p.day, &length) != 7)
            break;
        // The first test keeps at + length from overflowing on a huge number. The others demand
        // the closing newline: with 30 bytes, at = 25 and length 5, the text fits but 25 + 5
        // reaches the end, so the record counts as torn.
        if (length > journal.size() - at || at + length >= journal.size() || journal[at + length] != '\n') break;
        p.text = journal.substr(at, length);
        at += length + 1;
        added.push_back({seq, std::move(p)});
    }
    // The old numbers are dropped here; ReplayJournal counts anew from 1.
    std::vector<AnnotationStore::Packed> pending;
    for (Added& a : added) pending.push_back(std::move(a.packed));
    return pending;
}

}  // namespace

AnnotationQueue::AnnotationQueue(AnnotationStore* store, std::string journalPath, IAmLoggable* logger)
    : store_(store), journalPath_(std::move(journalPath)), logger_(logger) {}

AnnotationQueue::~AnnotationQueue() {
    // The store thread stores what it can at once (no retry after a
    // failure; a lock held by another program is waited for kLockTryMs at
    // most); the journal thread then writes the last records and ends.
    {
        // The flag is set under the mutex so that a thread between testing its condition and going
        // to sleep cannot miss the wake-up.
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    changed_.notify_all();
    // The store thread has to end first: it still needs the journal thread to journal waiting
    // entries, and its last stores leave marks for that thread to write.
    if (storeThread_.Joinable()) storeThread_.Join();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        journalQuit_ = true;
    }
    changed_.notify_all();
    if (journalThread_.Joinable()) journalThread_.Join();
    if (journalFd_ >= 0) ::close(journalFd_);
}

void AnnotationQueue::Log(const std::string& text) const {
    if (logger_) logger_->LogError(text);
}

bool AnnotationQueue::Start() {
    if (journalPath_.empty())
        Log("ERROR: the annotations have no journal (their location names no file); they are kept in memory only");
    if (!journalThread_.Start("AnnotationJournal", [this] { JournalProc(); })) return false;
    return storeThread_.Start("AnnotationStore", [this] { StoreProc(); });
}

bool AnnotationQueue::Submit(const ChxAnnotation& annotation) {
    Entry entry;
    // Packing is done before the mutex is taken, so a failure leaves the queue untouched.
    if (!AnnotationStore::Pack(annotation, &entry.packed)) {
        Log("ERROR: the annotation '" + annotation.event + "' could not be packed");
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_back(std::move(entry));
    }
    // All waiters are woken because both threads and WaitUntilStored share this condition variable
    // with different conditions; waking just one could pick a thread that has nothing to do.
    changed_.notify_all();
    return true;
}

AnnotationQueue::State AnnotationQueue::GetState() {
    std::lock_guard<std::mutex> lock(mutex_);
    State state;
    state.waiting = static_cast<int>(entries_.size());
    state.journalFailed = journalFailed_;
    if (state.waiting == 0) return state;
    // A lock held long enough outranks an earlier failure. Until then the earlier one is still
    // reported: after a failed write, a lock held for 1500 ms gives DatabaseNotWritten.
    if (lockHeldSince_ && std::chrono::steady_clock::now() - *lockHeldSince_ >= kHeldBound) {
        state.cause = Cause::HeldByAnotherProgram;
        state.databasePath = failurePath_;
    } else if (failure_ != Cause::None) {
        state.cause = failure_;
        state.reason = failureReason_;
        state.databasePath = failurePath_;
    }
    return state;
}

std::string AnnotationQueue::JournalPathFor(const std::string& databaseFolder, const std::string& location) {
    // A location that could leave its folder names no file (the day
    // database refuses it too).
    if (!IsSafeNameComponent(location)) return std::string();
    return plat::path::Join(databaseFolder, location + ".pending-annotations");
}

bool AnnotationQueue::WaitUntilStored(int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    // What the journal kept counts once it has been read.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return replayed_ && entries_.empty(); });
}

void AnnotationQueue::ReplayJournal() {
    std::string journal;
    std::vector<AnnotationStore::Packed> pending;
    if (plat::fs::IsRegularFile(journalPath_) && plat::fs::ReadFile(journalPath_, &journal))
        pending = PendingEntries(journal);
    std::string rewritten;
    // Numbers restart at 1: a journal with A 4, A 5, A 6 and S 4 leaves two entries, renumbered 1
    // and 2, and nextSeq_ becomes 3.
    for (size_t i = 0; i < pending.size(); ++i) rewritten += AddedRecord(i + 1, pending[i]);
    bool journalOk = true;
    if (!pending.empty()) {
        // Whole again, without stored entries or a torn end.
        Log(plat::Format(" * %zu annotation(s) of an earlier run wait in %s; storing them first", pending.size(),
                         journalPath_.c_str()));
        journalOk = plat::fs::ReplaceFileAtomically(journalPath_, rewritten);
    } else if (plat::fs::Exists(journalPath_) && plat::fs::IsRegularFile(journalPath_)) {
        ::unlink(journalPath_.c_str());
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Walks backwards because each entry goes to the front: of two, number 2 is pushed first and
    // number 1 before it. Entries submitted during the reading stay behind them.
    for (size_t i = pending.size(); i-- > 0;) {
        Entry entry;
        entry.packed = std::move(pending[i]);
        entry.seq = i + 1;
        entry.journaled = true;
        // Stored, perhaps, just before the earlier run ended.
        entry.mayBeStored = true;
        entries_.push_front(std::move(entry));
    }
    nextSeq_ = pending.size() + 1;
    if (!journalOk) journalFailed_ = true;
    // Set under the same lock as the pushes, so nobody sees the journal as read while its entries
    // are missing from the queue.
    replayed_ = true;
}

bool AnnotationQueue::WriteJournal(const std::string& bytes) {
    if (journalPath_.empty()) return false;
    // Opened on the first write, and again after JournalProc has removed a finished journal.
    if (journalFd_ < 0) {
        plat::fs::CreateDirectories(plat::path::Parent(journalPath_));
        // Without blocking: a FIFO in the journal's place would hold this
        // thread (and the queue's end, which joins it) until a reader came.
        const int fd =
            ::open(journalPath_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (fd < 0) {
            Log("ERROR: the annotation journal " + journalPath_ + " cannot be opened: " + std::strerror(errno));
            return false;
        }
        // The check is made on the open descriptor, so it speaks of the very file that would be
        // written.
        struct stat opened {};
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            ::close(fd);
            Log("ERROR: the annotation journal " + journalPath_ + " is not a regular file; it is left as it is");
            return false;
        }
        ::fcntl(fd, F_SETFL, O_APPEND);
        journalFd_ = fd;
        // Syncing a file does not by itself make its name in the folder durable, so the folder is
        // synced as well.
        plat::fs::SyncFolder(plat::path::Parent(journalPath_));
    }
    uint64_t length = 0;
    struct stat info {};
    if (::fstat(journalFd_, &info) == 0) length = static_cast<uint64_t>(info.st_size);
    // True is returned only after the fsync, which runs only when the append succeeded.
    if (!plat::fs::AppendWhole(journalFd_, &length, {{bytes.data(), bytes.size()}}) || ::fsync(journalFd_) != 0) {
        Log("ERROR: the annotation journal " + journalPath_ + " cannot be written: " + std::strerror(errno));
        return false;
    }
    return true;
}

void AnnotationQueue::JournalProc() {
    ReplayJournal();
    changed_.notify_all();
    for (;;) {
        std::string bytes;
        std::vector<uint64_t> written;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            const auto due = [&] {
                return !toMark_.empty() ||
                       std::any_of(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.journaled; });
            };
            changed_.wait(lock, [&] { return journalQuit_ || due(); });
            // On quitting, records still due are written first; the thread ends only when none are
            // left.
            if (!due()) return;
            for (Entry& entry : entries_) {
                if (entry.journaled || entry.seq != 0) continue;
                // The number is given under the lock while the write comes later, so seq is
                // already set when journaled is still false.
                entry.seq = nextSeq_++;
                bytes += AddedRecord(entry.seq, entry.packed);
                written.push_back(entry.seq);
            }
            // A mark follows its entry's "A" record, as StoreProc takes only entries that an
            // earlier pass has journaled. One pass makes one write and one fsync for all its
            // records.
            for (uint64_t seq : toMark_) bytes += StoredRecord(seq);
            toMark_.clear();
        }
        // Written without the mutex, so Submit does not wait for the fsync.
        const bool ok = WriteJournal(bytes);
        bool allStored = false;
        {
            // Entries may have been added or popped meanwhile, so they are matched by number; new
            // ones still have 0, which is never handed out. Setting journaled even after a failed
            // write also keeps the loop from spinning on them.
            std::lock_guard<std::mutex> lock(mutex_);
            // Entries whose journal failed are stored all the same.
            for (Entry& entry : entries_)
                if (std::find(written.begin(), written.end(), entry.seq) != written.end()) entry.journaled = true;
            journalFailed_ = !ok;
            allStored = entries_.empty() && toMark_.empty();
        }
        changed_.notify_all();
        // An entry submitted since the check is not in the file yet, because only this thread
        // writes it, so removing the file loses nothing.
        if (allStored && ok && journalFd_ >= 0) {
            // Everything in it is stored: the journal goes (a later entry is
            // written to a new one).
            ::close(journalFd_);
            journalFd_ = -1;
            ::unlink(journalPath_.c_str());
        }
    }
}

void AnnotationQueue::StoreProc() {
    auto delay = kFirstRetry;
    for (;;) {
        AnnotationStore::Packed packed;
        AnnotationStore::Attempt attempt;
        attempt.lockTimeoutMs = kLockTryMs;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Only the front is looked at: a later entry never overtakes it.
            const auto ready = [&] { return replayed_ && !entries_.empty() && entries_.front().journaled; };
            changed_.wait(lock, [&] { return ready() || (quit_ && entries_.empty()); });
            if (!ready()) return;
            // Copied, not moved: the entry stays in the queue until stored, so a failed try can be
            // repeated and the waiting count still includes it.
            packed = entries_.front().packed;
            attempt.mayBeStored = entries_.front().mayBeStored;
        }
        const bool ok = store_->StorePacked(packed, &attempt);
        const bool held = !ok && attempt.failure == KelvorakSessionDatabase::Failure::LockHeld;
        bool quitting = false;
        bool tellHeld = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The front is still the entry just tried, since only this thread pops and nothing is
            // pushed in front once replayed_ is set.
            if (ok) {
                // Mark and pop happen under one lock, so JournalProc cannot find the queue empty
                // without also seeing the mark that is due.
                toMark_.push_back(entries_.front().seq);
                entries_.pop_front();
                failure_ = Cause::None;
                lockHeldSince_.reset();
                toldHeld_ = false;
            } else {
                entries_.front().mayBeStored = true;
                failurePath_ = attempt.databasePath;
                if (held) {
                    const auto now = std::chrono::steady_clock::now();
                    if (!lockHeldSince_) lockHeldSince_ = now;
                    // Measured from the first held try and told once per spell. If each try takes
                    // the full 250 ms, the ninth in a row is the first to reach 2000 ms.
                    tellHeld = !toldHeld_ && now - *lockHeldSince_ >= kHeldBound;
                    if (tellHeld) toldHeld_ = true;
                } else {
                    // Failing in another way ends the spell, so a later held lock is timed and
                    // logged afresh.
                    lockHeldSince_.reset();
                    toldHeld_ = false;
                    failure_ = attempt.failure == KelvorakSessionDatabase::Failure::Unreadable
                                   ? Cause::DatabaseUnreadable
                                   : Cause::DatabaseNotWritten;
                    failureReason_ = attempt.why.empty() ? std::string("no reason given") : attempt.why;
                }
            }
            quitting = quit_;
        }
        changed_.notify_all();
        if (tellHeld)
            Log(plat::Format(" * %s; they wait in %s", kHeldText, journalPath_.c_str()));
        if (ok) {
            delay = kFirstRetry;
            continue;
        }
        // What is left stays in the journal for the next start.
        if (quitting) break;
        // The lock is tried again at once: each try waits for it.
        if (held) continue;
        std::unique_lock<std::mutex> lock(mutex_);
        // Only quitting cuts the pause short; a new entry wakes the thread but has to wait behind
        // the front anyway. After a quit the loop makes one more try before it gives up.
        changed_.wait_for(lock, delay, [&] { return quit_; });
        // The pauses run 500, 1000, 2000, 4000 and then 5000 ms, until a store succeeds and resets
        // them.
        delay = std::min(delay * 2, kRetryCap);
    }
    int left = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        left = static_cast<int>(entries_.size());
    }
    if (left > 0)
        Log(plat::Format(" * %d annotation(s) could not be stored now; they wait in %s and are stored at the "
                         "next start",
                         left, journalPath_.c_str()));
}
