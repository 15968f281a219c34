/*
 * Packs annotations and files each in the database of its local date, holding one day's database
 * open at a time. Store packs and stores in one go, while StorePacked takes an annotation packed
 * earlier, so that a caller can repeat a failed try without packing again. Both end in StoreNew,
 * which holds the mutex from choosing the database to reading its error.
 */
#include "CommonLibrary/AnnotationStore.h"

#include "CommonLibrary/ChxAnnotation.h"
#include "CommonLibrary/IAmLoggable.h"
#include "CommonLibrary/KelvorakAnnotationsPacker.h"
#include "CommonLibrary/WallClockTime.h"
#include "CommonLibrary/serialization/RawMessage.h"
#include "platform/fmt/c_format.h"

AnnotationStore::AnnotationStore(std::string databaseFolder, std::string location, IAmLoggable* logger)
    : logger_(logger), databaseFolder_(std::move(databaseFolder)), location_(std::move(location)) {
    int day = 0, month = 0, year = 0;
    WallClockTime().GetDate(&day, &month, &year);
    std::lock_guard<std::mutex> lock(mutex_);
    DatabaseOf(year, month, day);
}

// Call with mutex_ held, since it replaces database_ and the date that goes with it. Going back to
// an earlier date opens that day's file anew, as no other day is kept.
KelvorakSessionDatabase& AnnotationStore::DatabaseOf(int year, int month, int day) {
    if (!database_ || year != year_ || month != month_ || day != day_) {
        database_ = std::make_unique<KelvorakSessionDatabase>(databaseFolder_, location_, year, month, day);
        database_->SetLogger(logger_);
        year_ = year;
        month_ = month;
        day_ = day;
        bool changed = false;
        database_->ReloadIfChanged(&changed);
    }
    return *database_;
}

KelvorakSessionDatabase& AnnotationStore::GetDatabase() {
    std::lock_guard<std::mutex> lock(mutex_);
    return *database_;
}

bool AnnotationStore::Pack(const ChxAnnotation& given, Packed* out) {
    // An annotation that arrives without a time is dated now rather than
    // 1970, which would sort it before everything else of the day.
    ChxAnnotation stamped;
    // Points to the caller's record unless that lacks a time. The stamped copy is declared outside
    // the if so that the pointer stays valid to the end.
    const ChxAnnotation* annotation = &given;
    if (!given.GetTime()) {
        stamped.user = given.user;
        stamped.labeltitle = given.labeltitle;
        stamped.labeldata = given.labeldata;
        stamped.event = given.event;
        stamped.location = given.location;
        stamped.SetTime(WallClockTime().ToDouble());
        annotation = &stamped;
    }
    KelvorakAnnotationsPacker packer("annotation");
    // Packing reads the record only; the packable interface is not const.
    std::unique_ptr<RawMessage> text;
    if (const_cast<ChxAnnotation*>(annotation)->Serialize(&packer)) text.reset(packer.SaveToBuffer());
    // Covers both a refused Serialize and a save that gave no buffer; out has not been touched
    // yet.
    if (!text) return false;
    const WallClockTime* time = annotation->GetTime();
    out->text.assign(reinterpret_cast<const char*>(text->GetData()), static_cast<size_t>(text->GetLength()));
    // The seconds stay in UTC while the date below is local: five hours behind UTC, 02:00 UTC on
    // the 10th is filed under the 9th.
    out->seconds = static_cast<int32_t>(time->GetEpochSeconds());
    out->index = annotation->index;
    // The local date of this machine (a stored time carries no offset).
    time->GetDate(&out->day, &out->month, &out->year, WallClockTime().GetTzOffsetSeconds());
    out->event = annotation->event;
    return true;
}

bool AnnotationStore::Store(const ChxAnnotation& annotation) {
    Packed packed;
    if (!Pack(annotation, &packed)) {
        // StoreNew is not reached on this path, so the failure is counted here, without the mutex;
        // failed_ is atomic for that reason.
        ++failed_;
        if (logger_)
            logger_->LogError("ERROR: ForwardAnnotation, '" + annotation.event + "' could not be packed");
        return false;
    }
    KelvorakSessionDatabase::NewEntry how;
    how.preferred = packed.index;
    return StoreNew(packed, how, nullptr);
}

bool AnnotationStore::StorePacked(const Packed& packed, Attempt* attempt) {
    KelvorakSessionDatabase::NewEntry how;
    how.preferred = packed.index;
    how.keepOnFailure = false;
    if (attempt) {
        how.mayBeStored = attempt->mayBeStored;
        how.lockTimeoutMs = attempt->lockTimeoutMs;
    }
    return StoreNew(packed, how, attempt);
}

bool AnnotationStore::StoreNew(const Packed& packed, const KelvorakSessionDatabase::NewEntry& how, Attempt* attempt) {
    std::lock_guard<std::mutex> lock(mutex_);
    KelvorakSessionDatabase& database = DatabaseOf(packed.year, packed.month, packed.day);
    const bool stored = database.AddNewAnnotation(packed.text, packed.seconds, how, nullptr);
    if (!stored) {
        // Counts tries, not annotations: one annotation refused three times through StorePacked
        // adds 3.
        ++failed_;
        if (attempt) {
            attempt->why = database.GetLastError();
            attempt->failure = database.GetLastFailure();
            attempt->databasePath = database.BuildFilePath();
        }
        // Tried again and again for the same reason, it is logged once.
        const std::string why = database.GetLastError();
        if (logger_ && why != lastLogged_)
            logger_->LogError(plat::Format("ERROR: ForwardAnnotation, '%s' could not be stored: %s",
                                           packed.event.c_str(), why.c_str()));
        lastLogged_ = why;
    } else {
        // A success forgets the reason, so the same failure is logged again if it returns later.
        lastLogged_.clear();
    }
    return stored;
}
