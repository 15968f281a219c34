#pragma once
#include <atomic>
#include <memory>
#include <string>

#include "CommonLibrary/KelvorakSessionDatabase.h"

class ChxAnnotation;
class IAmLoggable;

// The annotations of one recording location: the day's annotation database
// ("<databaseFolder>/<location>~YYYYMMDD.xml", dated by the local day the
// store is made on, as the recorder keeps one database per run). Every owner
// of virtual recorders (the recorder program, the headless application of
// tools and tests) stores through it. Store is safe from any thread; the
// database locks across processes itself.
class AnnotationStore {
public:
    // logger (not owned, may be null) receives the reasons of failures.
    AnnotationStore(std::string databaseFolder, std::string location, IAmLoggable* logger);

    // Packs the annotation and adds or replaces it in the database; false,
    // logged and counted, when it has no time or the database refused it.
    bool Store(const ChxAnnotation& annotation);

    KelvorakSessionDatabase& GetDatabase() { return *database_; }
    int GetFailedCount() const { return failed_.load(); }

private:
    IAmLoggable* const logger_;
    std::unique_ptr<KelvorakSessionDatabase> database_;
    std::atomic<int> failed_{0};
};
