#pragma once
#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CommonLibrary/audioVideo/annotations/ChxAnnotation.h"
#include "CommonLibrary/serialization/PackableObject.h"

namespace player {

// The player's annotations of one location and day, in time order. The
// session owns its annotations. The time index is rebuilt on request only.
// One session is used by one thread at a time.
//
// The day file "<folder>/<location>~YYYYMMDD.xml" is shared with the
// recorder, which adds to it while it records. SaveToFolder therefore holds
// the file's ExclusiveFileLock (the recorder's), reads the file again under
// it and merges: every entry another writer stored since this session last
// read or wrote the file is kept (and added to the session), an entry
// another writer deleted or changed since is not written back (and leaves
// the session) unless this session changed it too, and this session's own
// additions, edits and deletions are applied. It replaces the file
// atomically and never writes over a file that does not parse. Root, other
// elements and unknown attributes of the file are kept.
class ChxSession : public PackableObject {
public:
    ChxSession();
    ~ChxSession() override;
    ChxSession(const ChxSession&) = delete;
    ChxSession& operator=(const ChxSession&) = delete;

    // The session as a "database" element (date, location) holding an
    // "annotations" element with one "annotation" per entry, loaded into the
    // packer's buffer. True when something was printed.
    bool Serialize(ObjectPacker* packer) override;
    // Adds the entries of such an element (root and container of any name).
    // False when the packer holds no element or the root has no child element.
    bool Deserialize(ObjectPacker* packer) override;
    PackableObject* CreateNew() override;

    void SetDate(int year, int month, int day);
    void GetDate(int* year, int* month, int* day) const;
    void SetLocation(std::string location);
    const std::string& GetLocation() const { return location_; }

    int GetAnnotationCount() const;
    // Null for a position outside 0..count-1; the session keeps ownership.
    ChxAnnotation* GetAnnotation(int position) const;
    // Takes ownership; inserted after every entry of the same or an earlier time.
    void AddAnnotation(ChxAnnotation* annotation);
    void DeleteAnnotation(int position);
    void RemoveAllAnnotations();
    // Keeps only entries whose user is exactly "Session Copy" or "Recorder".
    void RemoveUserAnnotations();
    void SortAnnotations();

    // Maps each whole UTC second to the position of its last entry.
    void RebuildTimeIndex();
    // The position stored for the whole second of seconds; 0 when none.
    int GetAnnotationIndexAtTime(double seconds) const;
    // The first entry after `after` (from the front when after is null or
    // not in this session) that matches text; its position in *positionOut.
    // Null at the end; the search does not wrap round.
    ChxAnnotation* SearchAnnotations(std::string text, const ChxAnnotation* after,
                                     int* positionOut) const;

    // The local offset the first entry's display texts were written with:
    // its displayed clock time and date read as UTC, minus its UTC time,
    // rounded to 15 minutes. False (output unchanged) for an empty session or
    // display texts that give no offset within +-14 hours.
    bool UpdateAnnotationTimeOffset(int32_t* secondsOut) const;
    // The same offset in whole hours, truncated toward zero.
    bool UpdateAnnotationTimes(int* hoursOut) const;

    // A new session (caller owns it) with this one's location, date and
    // copies of the entries with start <= time <= end, bracketed by "Copy
    // Started" and "Copy Stopped" markers when addMarkers is set.
    ChxSession* CreateCopyForRange(double start, double end, bool addMarkers);
    // Adds source's entries of [start, end] (and the markers) to this session.
    bool CopyRangeInto(ChxSession* source, double start, double end, bool addMarkers);

    // The HTML page: a location and date table, then one row per entry.
    bool WriteHtmlReport(std::ostream* out) const;
    // The text listing; lines end as the stored listings do ("\r\n" after
    // the header lines, "\r\r\n\r\r\n" after each entry).
    bool WriteAnnotationsAsText(std::ostream* out, bool omitTime) const;

    // Sets the date and location, then adds the file's entries to the
    // session. True when the file held at least one byte; false when it is
    // missing, unreadable or empty, or the location is not a safe name. A
    // file that does not parse still adds what could be read, sets
    // GetLastError and cannot be saved over.
    static bool LoadFromFolder(std::string folder, std::string location, int year, int month,
                               int day, ChxSession* session);
    // Writes the session's day file (see the class comment). With rangeStart
    // and rangeEnd both above 0 only the session's entries of that range are
    // written, and the file's entries outside it stay. Entries that other
    // writers added are also added to the session. False, with the reason in
    // GetLastError, when nothing was written.
    static bool SaveToFolder(std::string folder, ChxSession* session, double rangeStart,
                             double rangeEnd);
    // "<folder>/<location>~YYYYMMDD.xml"; "" for a location that is not a
    // safe name component.
    static std::string BuildFilePath(const std::string& folder, const std::string& location,
                                     int year, int month, int day);

    // Reads a database document into session: the root's "date" (8 digits
    // or more) and "location", then one entry per child element of the
    // root's first child element. False when the text is not well-formed or
    // holds no element (what could be read is added all the same).
    static bool ParseDatabaseText(const char* text, size_t length, ChxSession* session);
    // Reads one entry element: "ts" (whole seconds), "createdbyuser" or
    // "user" (the later wins), the display texts, labels, "index",
    // "location", its first text as event; other attributes (and
    // "createdbyuser") and child elements are kept as foreign. An element
    // without "ts" gets time 0. False without an element.
    static bool ParseAnnotationElement(const char* text, size_t length, ChxAnnotation* annotation);
    // The entry as the day file stores it: "annotation" with ts ("%f"),
    // displaytime, displaytimemilitary, displaydate, (createdbyuser,) user,
    // labeltitle, labeldata, index, location, the other foreign attributes,
    // the event as text and the foreign child elements; printed with four
    // blanks per level and "\n".
    static std::string BuildAnnotationElementText(const ChxAnnotation* annotation);

    // Why the last load or save failed ("" after a success).
    const std::string& GetLastError() const { return lastError_; }

    // A root's "date" (read when it has 8 characters or more: YYYYMMDD) and
    // "location" (when given); null leaves the field as it is.
    void SetFromRootAttributes(const char* date, const char* location);

private:
    std::vector<std::unique_ptr<ChxAnnotation>> annotations_;
    std::map<int, int> timeIndex_;
    std::string location_;
    int year_ = 0;
    int month_ = 0;
    int day_ = 0;
    // What this session last read from or wrote to a day file: the file's
    // path and the stored form of each entry. An entry of the file that is
    // not among these was stored by another writer since.
    std::string knownFilePath_;
    std::vector<std::string> knownEntries_;
    std::string lastError_;
};

}  // namespace player
