#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CommonLibrary/serialization/PackableObject.h"
#include "platform/sync/mutex.h"

class IAmLoggable;
class TiXmlDocument;
class TiXmlElement;
struct stat;

// The annotations of one location and one day: the file
// "<folder>/<location>~YYYYMMDD.xml", root "database" (a root "databases" is
// accepted too) > "annotations" > one "annotation" element per entry, kept in
// ascending order of the attributes (ts, index). Everything else in the file
// (other elements and attributes, comments, a declaration) is kept.
//
// The file is the legal record of the day and the player writes it too, so:
// - every read-change-write of the file holds the ExclusiveFileLock of the
//   file ("<file>.lock"); every program that writes the file must go through
//   this class or take that same lock;
// - the file is reloaded under that lock when its modification time (ns),
//   size or inode changed, so another writer's entries are never lost, and it
//   is replaced atomically;
// - a file that exists but does not parse as a database is never written
//   over: adds fail (GetLastError says why) and the entries wait in memory
//   until the file is readable again;
// - an entry not yet written (failed save) stays pending and is written by the
//   next successful save.
// The object may be used from any thread.
class KelvorakSessionDatabase : public PackableObject {
public:
    // How long an add waits for another writer's lock.
    static constexpr int kLockTimeoutMs = 10000;

    KelvorakSessionDatabase();
    // Touches no file. A location that is not a safe name component (see
    // IsSafeNameComponent) is refused: every operation on the object fails.
    KelvorakSessionDatabase(std::string folder, std::string location, int year, int month, int day);
    ~KelvorakSessionDatabase() override;

    // The database is not itself packed into documents.
    bool Serialize(ObjectPacker* packer) override;
    bool Deserialize(ObjectPacker* packer) override;
    PackableObject* CreateNew() override;

    // "" when the location was refused.
    std::string BuildFilePath();
    // Loads the file when it changed since it was last seen. False when it is
    // missing (the document stays as it was) or does not parse.
    bool ReloadIfChanged(bool* changed);
    // Annotation elements (any child element of "annotations"); 0 without a
    // database.
    int GetAnnotationCount();
    // Stores one annotation element (its printed text) under the key
    // (ts, index) and writes the file. A stored element with the same key and
    // the same "user", "labeldata" and "location" is replaced (an edit); with
    // another author, label or location (another recorder) the new one takes the next free millisecond after it.
    // False when the text holds no element or the file could not be written
    // (then the entry stays pending; see above).
    bool AddOrReplaceAnnotation(const std::string& elementText, int32_t ts, int32_t index);
    // The same for an entry that Save gives a free index.
    bool AddEntry(const std::string& elementText, int32_t ts, int32_t index, bool newIndex);
    // Stores a new annotation element under ts with an index that no other
    // entry of that ts holds (in 0-999, the milliseconds the recorder and the
    // player read "index" as): preferred when it is free, else the next free
    // one after it, chosen under the file's lock. *index receives the index
    // stored. False as for AddOrReplaceAnnotation.
    bool AddNewAnnotation(const std::string& elementText, int32_t ts, int32_t preferred, int32_t* index);
    // The printed "annotation" elements of the file in their stored order,
    // after reloading it when it changed. False (out empty) when the file
    // does not parse; a missing file gives none.
    bool GetAnnotationElements(std::vector<std::string>* out);
    // Writes the document with every pending entry. False when the file does
    // not parse, the lock cannot be had or the write fails.
    bool Save();

    // The reason of the last failure ("" after a success).
    std::string GetLastError();
    int GetPendingCount();
    // Failures are also written to this log (standard error without one).
    void SetLogger(IAmLoggable* logger);

private:
    struct FileStamp {
        bool exists = false;
        int64_t mtimeNs = 0;
        uint64_t size = 0;
        uint64_t inode = 0;
        uint64_t device = 0;
        bool operator==(const FileStamp&) const = default;
    };
    struct PendingEntry {
        std::unique_ptr<TiXmlElement> element;
        int32_t ts = 0;
        int32_t index = 0;
        // The index is chosen at the save, free among the entries of ts.
        bool newIndex = false;
    };
    // The free index for ts nearest after preferred in the list (preferred
    // when all are taken).
    static int32_t FreeIndex(TiXmlElement* list, int32_t ts, int32_t preferred);

    // The reload with the mutex held. forced reloads even an unchanged file.
    bool ReloadLocked(const std::string& path, bool forced, bool* changed);
    // Opens, stamps and parses the file; a missing file leaves the document.
    bool LoadFile(const std::string& path, bool* changed);
    // The "annotations" element, created with its root when the file is
    // missing or empty (and under a "databases" root); null when the document
    // is no annotation database.
    TiXmlElement* FindOrCreateList();
    static FileStamp StampOf(const struct stat& st);
    static void Insert(TiXmlElement* list, const TiXmlElement& entry, int32_t ts, int32_t index);
    bool Fail(const std::string& reason);

    plat::Mutex mutex_;
    std::unique_ptr<TiXmlDocument> document_;
    std::string folder_;
    std::string location_;
    bool locationRefused_ = false;
    int year_ = 0;
    int month_ = 0;
    int day_ = 0;
    FileStamp lastSeen_;
    bool unparsable_ = false;
    // After a failed write the document may hold entries the file does not:
    // the next save starts again from the file.
    bool reloadBeforeSave_ = false;
    std::vector<PendingEntry> pending_;
    int32_t lastNewIndex_ = 0;
    std::string lastError_;
    IAmLoggable* logger_ = nullptr;
};
