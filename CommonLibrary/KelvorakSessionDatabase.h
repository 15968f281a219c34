#pragma once
#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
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
    // The key of an entry: whole UTC seconds ("ts") and the milliseconds
    // index ("index", 0-999). Keys order the entries of the file.
    struct Key {
        int32_t ts = 0;
        int32_t index = 0;
        auto operator<=>(const Key&) const = default;
    };

    // Stores one annotation element (its printed text) under the key
    // (ts, index) and writes the file. A stored element with the same key and
    // the same "user", "labeldata" and "location" is replaced (an edit); any
    // other takes the next free key after it, as a new entry does.
    // False when the text holds no element or the file could not be written
    // (then the entry stays pending; see above).
    bool AddOrReplaceAnnotation(const std::string& elementText, int32_t ts, int32_t index);

    // How a new entry is stored.
    struct NewEntry {
        // The index wanted (the entry's milliseconds): taken when free, else
        // the next free key after it (past index 999 the next second's).
        int32_t preferred = 0;
        // An index of ts never given (the key the caller's record came with,
        // so that a record sent again is never taken for an edit of this
        // one); -1 for none.
        int32_t avoid = -1;
        // An earlier try may have stored it (a journal kept from a run that
        // ended, a write that failed after the file was replaced): an entry
        // of the file identical to it in everything but its key, at a taken
        // key from (ts, preferred) on, not already counted for another such
        // entry, counts as this one, and nothing is added.
        bool mayBeStored = false;
        // A failed add waits in memory for the next save; false: nothing
        // waits, the caller keeps the entry and tries again.
        bool keepOnFailure = true;
        // How long the add waits for another writer's lock.
        int lockTimeoutMs = kLockTimeoutMs;
    };
    // Stores a new annotation element: never replaces an entry, whatever its
    // key and however late it is stored. The key is chosen under the file's
    // lock; *stored (may be null) receives it, and the element's "ts" and
    // "index" attributes carry it. False as for AddOrReplaceAnnotation.
    bool AddNewAnnotation(const std::string& elementText, int32_t ts, const NewEntry& how, Key* stored);
    // The same with only a preferred index; *index receives the index stored.
    bool AddNewAnnotation(const std::string& elementText, int32_t ts, int32_t preferred, int32_t* index);
    // An edit: replaces the entry stored under (ts, index) with the element,
    // whatever else changed (speaker, author, text). When several entries
    // share the key (files of older programs), the one with the same "user"
    // and "labeldata" is replaced, else the first; the others stay. *replaced
    // is false, and nothing is written, when no entry holds the key. False
    // when the file cannot be read or written (nothing waits in memory).
    bool ReplaceAnnotation(const std::string& elementText, int32_t ts, int32_t index, bool* replaced);
    // The printed "annotation" elements of the file in their stored order,
    // after reloading it when it changed. False (out empty) when the file
    // does not parse; a missing file gives none.
    bool GetAnnotationElements(std::vector<std::string>* out);
    // Writes the document with every pending entry. False when the file does
    // not parse, the lock cannot be had or the write fails.
    bool Save();

    // The reason of the last failure ("" after a success).
    std::string GetLastError();
    // What kind of failure that was: another writer held the file's lock
    // past the wait, the file is there but does not read as a database (it
    // is kept as it is), or anything else (a write that failed, a refused
    // location or text).
    enum class Failure { None, LockHeld, Unreadable, Other };
    Failure GetLastFailure();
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
    enum class Kind { AddOrReplace, New, Edit };
    struct PendingEntry {
        std::unique_ptr<TiXmlElement> element;
        Kind kind = Kind::AddOrReplace;
        Key key;  // as given (for a new entry: ts and the preferred index)
        NewEntry how;
    };
    // The entries of the list by key (an element without "ts" has none; one
    // without "index" has index 0).
    using KeyMap = std::multimap<Key, TiXmlElement*>;
    static KeyMap KeysOf(TiXmlElement* list);
    // The first key from `from` on, in key order, that no entry holds and is
    // not avoided.
    static Key FreeKey(const KeyMap& keys, Key from, const NewEntry& how);
    // An unclaimed entry identical to element in all but its key, within the
    // run of taken keys from `from` on.
    std::optional<Key> FindStoredCopy(const KeyMap& keys, Key from, const TiXmlElement& element) const;
    // Applies one pending entry to the list; false when it changed nothing.
    bool Apply(TiXmlElement* list, KeyMap* keys, PendingEntry& entry);
    // The element of an annotation text into entry; false (and why) when
    // the text holds none.
    bool Parse(const std::string& elementText, PendingEntry* entry);
    // Queues the entry and saves; an entry not kept on failure is dropped
    // again when the save fails.
    bool AddEntry(PendingEntry entry);

    // The reload with the mutex held. forced reloads even an unchanged file.
    bool ReloadLocked(const std::string& path, bool forced, bool* changed);
    // Opens, stamps and parses the file; a missing file leaves the document.
    bool LoadFile(const std::string& path, bool* changed);
    // The "annotations" element, created with its root when the file is
    // missing or empty (and under a "databases" root); null when the document
    // is no annotation database.
    TiXmlElement* FindOrCreateList();
    static FileStamp StampOf(const struct stat& st);
    // Inserts a copy before the first element of a later key; returns it.
    static TiXmlElement* InsertInOrder(TiXmlElement* list, const TiXmlElement& entry, Key key);
    bool Fail(const std::string& reason, Failure kind = Failure::Other);
    // Save, waiting up to lockTimeoutMs for another writer's lock.
    bool SaveWithin(int lockTimeoutMs);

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
    // What the last applied entry came to: its key, and for an edit whether
    // an entry held the key.
    Key lastKey_;
    bool lastFound_ = false;
    // Entries of the file found to be earlier tries of new entries.
    std::set<Key> claimed_;
    std::string lastError_;
    Failure lastFailure_ = Failure::None;
    IAmLoggable* logger_ = nullptr;
};
