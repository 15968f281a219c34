#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CommonLibrary/Annotation.h"

class KelvorakSessionDatabase;
class TiXmlDocument;
class TiXmlNode;

// The annotations of one location and one day: a face of the recorder's day
// database (KelvorakSessionDatabase), the file "<folder>/<location>~YYYYMMDD.xml"
// that the recorder and the player write too. Every change goes through
// that class's discipline (the file's lock, reload when another program
// changed it, (ts, index) order, atomic replace); every query reads the file
// as it is now. A file that exists but does not parse makes Open fail and is
// never written over. Calls may wait for the file's lock: no GUI thread.
class CAnnotationDatabase {
public:
    CAnnotationDatabase();
    virtual ~CAnnotationDatabase();
    // A copy is another face of the same file (opened like the original).
    CAnnotationDatabase(const CAnnotationDatabase& other);
    CAnnotationDatabase& operator=(const CAnnotationDatabase& other);

    // The database of location for the local day of time (0: today) in
    // folder. A day without a file is an open, empty database (no file is
    // written until the first add). False, with the reason in GetLastError,
    // for a location that is no safe file name or a file that does not parse.
    bool Open(std::string folder, std::string location, int64_t time);
    // Stores the record as a new one, with an index that no other record of
    // its ts holds and that is not the one it came with; the caller's record
    // gets its key. False, nothing stored, when the file could not be written.
    bool AddAnnotation(CAnnotation* record);
    // An edit: replaces the stored record with the same ts and index,
    // whatever else the edit changed (speaker, author, text); false, nothing
    // changed, when there is none or the file could not be written.
    bool ReplaceIfExists(CAnnotation* record);
    // Whether the file holds a record with the same ts and index.
    bool CheckIfExists(CAnnotation* record);
    // The record's element text; "" when not open.
    std::string CreateElementFromAnnotation(CAnnotation* record);
    long GetItemCount();
    // A copy of element n's text; "" when n is not below the count.
    std::string GetItemNode(long n);
    // Record n, its attributes read by name and decoded; a record without a
    // location gets the database's. False, record unchanged, when there is
    // no record n.
    bool GetItem(long n, CAnnotation& out);
    // Whether a record's text or labeldata holds text, ignoring case; false
    // for an empty text.
    bool SearchForInstances(std::string text);
    // The text forms of the records, joined with "|": all of them unless
    // from and to are both above 0, then those with from <= ts <= to.
    std::string Serialize(long from, long to);
    // The records whose labeldata is "Event" and user "System".
    std::string SerializeEvents();

    std::string GetDatabaseName() const { return name_; }
    std::string GetDate() const { return date_; }
    std::string GetLocation() const { return location_; }
    std::string GetPath() const { return path_; }
    bool IsOpen() const { return open_; }
    std::string GetLastError() const { return lastError_; }

private:
    // Every record of the file in stored order; false when it cannot be read.
    bool ReadAll(std::vector<CAnnotation>* out);
    // Record n as a record of this database.
    void FromElement(const std::string& element, CAnnotation* out) const;

    bool open_ = false;
    std::string name_;
    std::string date_;
    std::string location_;
    std::string folder_;
    std::string path_;
    int64_t time_ = 0;
    std::string lastError_;
    std::unique_ptr<KelvorakSessionDatabase> db_;
};

// Small helpers for the annotation files' documents.
class CXMLHelper {
public:
    CXMLHelper() = default;
    virtual ~CXMLHelper();
    // Loads the file into document, bounded as every XML read of the suite
    // is; false when it is missing or does not parse.
    static bool OpenDocument(TiXmlDocument& document, const std::string& path);
    // The text of the first element along path ("a/b/c", element names)
    // below node; "" when there is none.
    static std::string GetElementText(const TiXmlNode* node, const std::string& path);
};
