/*
 * Packs annotations into text and writes them to a database picked once, at construction, by
 * folder, location and current date. A failed store is reported by the return value and an atomic
 * counter, and by the log when there is a logger.
 */
#include "recorder/engine/virtual/AnnotationStore.h"

#include "CommonLibrary/ChxAnnotation.h"
#include "CommonLibrary/IAmLoggable.h"
#include "CommonLibrary/KelvorakAnnotationsPacker.h"
#include "CommonLibrary/WallClockTime.h"
#include "CommonLibrary/serialization/RawMessage.h"
#include "platform/fmt/c_format.h"

AnnotationStore::AnnotationStore(std::string databaseFolder, std::string location, IAmLoggable* logger)
    : logger_(logger) {
    int day = 0, month = 0, year = 0;
    WallClockTime().GetDate(&day, &month, &year);
    // GetDate fills day, month, year, but the database takes year, month, day: 1 March 2024 goes
    // in as 2024, 3, 1. All are ints, so the compiler would not notice a swap.
    database_ = std::make_unique<KelvorakSessionDatabase>(std::move(databaseFolder), std::move(location), year,
                                                          month, day);
    database_->SetLogger(logger_);
    bool changed = false;
    database_->ReloadIfChanged(&changed);
}

bool AnnotationStore::Store(const ChxAnnotation& annotation) {
    // Checked first because the time is dereferenced below.
    if (!annotation.GetTime()) {
        ++failed_;
        if (logger_) logger_->LogError("ERROR: ForwardAnnotation, an annotation without a time is not stored");
        return false;
    }
    KelvorakAnnotationsPacker packer("annotation");
    // Packing reads the record only; the packable interface is not const.
    std::unique_ptr<RawMessage> text;
    // If serializing fails, text stays null and the && below skips the database.
    if (const_cast<ChxAnnotation&>(annotation).Serialize(&packer)) text.reset(packer.SaveToBuffer());
    const WallClockTime* time = annotation.GetTime();
    const bool stored =
        text && database_->AddOrReplaceAnnotation(
                    std::string(reinterpret_cast<const char*>(text->GetData()), static_cast<size_t>(text->GetLength())),
                    static_cast<int32_t>(time->GetEpochSeconds()), annotation.index);
    // Failed packing and a refused write both end here, so a failed call counts once.
    if (!stored) {
        ++failed_;
        if (logger_)
            logger_->LogError(plat::Format("ERROR: ForwardAnnotation, '%s' could not be stored: %s",
                                           annotation.event.c_str(), database_->GetLastError().c_str()));
    }
    return stored;
}
