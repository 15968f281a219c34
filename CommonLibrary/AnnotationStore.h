#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "CommonLibrary/KelvorakSessionDatabase.h"

class ChxAnnotation;
class IAmLoggable;

// The annotations of one recording location: the day annotation databases
// "<databaseFolder>/<location>~YYYYMMDD.xml". Each annotation goes into the
// database of its own local date, so past midnight the new day's file is
// opened. An annotation without a time is stamped with the present time when
// stored. Every owner of virtual recorders (the recorder program, the
// headless application of tools and tests) stores through it. Store is safe
// from any thread; the database locks across processes itself.
class AnnotationStore {
public:
    // An annotation as the day database takes it: its packed text, its time
    // (whole UTC seconds and the milliseconds index) and its local date.
    struct Packed {
        std::string text;
        int32_t seconds = 0;
        int32_t index = 0;
        int year = 0, month = 0, day = 0;
        std::string event;  // for messages
    };

    // Opens (does not yet write) today's database. logger (not owned, may be
    // null) receives the reasons of failures.
    AnnotationStore(std::string databaseFolder, std::string location, IAmLoggable* logger);

    // Packs the annotation and stores it as a new entry of its day's
    // database (the free index of its millisecond; never in place of another
    // entry); false, logged and counted, when the database refused it (it
    // then waits in the database's memory for its next save).
    bool Store(const ChxAnnotation& annotation);
    // Packs it (an annotation without a time is dated now); false when it
    // cannot be packed. Any thread, no disk.
    static bool Pack(const ChxAnnotation& annotation, Packed* out);
    // One try at storing a packed annotation: how, and how it went.
    struct Attempt {
        // A try that may follow one that stored it (see
        // KelvorakSessionDatabase::NewEntry).
        bool mayBeStored = false;
        // How long the try waits for another writer's lock.
        int lockTimeoutMs = KelvorakSessionDatabase::kLockTimeoutMs;
        // After a failure: the database's reason, its kind and the day
        // database's file.
        std::string why;
        KelvorakSessionDatabase::Failure failure = KelvorakSessionDatabase::Failure::None;
        std::string databasePath;
    };
    // Stores a packed annotation as a new entry of the database of its date;
    // false, logged and counted, with attempt saying why. On failure nothing
    // waits in the database: the caller keeps the entry and tries again.
    bool StorePacked(const Packed& packed, Attempt* attempt = nullptr);

    // The database of the day last stored to (today's before the first store).
    KelvorakSessionDatabase& GetDatabase();
    int GetFailedCount() const { return failed_.load(); }

private:
    bool StoreNew(const Packed& packed, const KelvorakSessionDatabase::NewEntry& how, Attempt* attempt);
    // The database of that local date, opened when the date changes.
    KelvorakSessionDatabase& DatabaseOf(int year, int month, int day);

    IAmLoggable* const logger_;
    const std::string databaseFolder_;
    const std::string location_;
    std::mutex mutex_;
    std::unique_ptr<KelvorakSessionDatabase> database_;
    int year_ = 0, month_ = 0, day_ = 0;
    std::atomic<int> failed_{0};
    std::string lastLogged_;  // the failure logged last, under mutex_
};
