#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CAnnotation;
class CAnnotationDatabase;

// One session of an annotation folder: a location and a day. Its text form
// is location, 0x81, date (YYYYMMDD), 0x81, root.
class cSession {
public:
    // From a text form (fields split at 0x81, or at "~" when that does not
    // give three). A date that is no real day (before 1970, month or day out
    // of range) leaves the session without a time.
    explicit cSession(const std::string& text);
    // Keeps the three texts; the session has no time.
    cSession(std::string location, std::string date, std::string root);
    // The session of a database file's day, with its time when the date is
    // a real day.
    static std::unique_ptr<cSession> OfDay(std::string location, std::string date, std::string root);
    // A copy owns its own time value.
    cSession(const cSession& other);
    cSession& operator=(const cSession& other);
    ~cSession();

    std::string Serialize() const;
    // Local midnight of the day; null without a time.
    const int64_t* GetTime() const { return time_.get(); }
    std::string GetLocation() const { return location_; }
    std::string GetDate() const { return date_; }
    std::string GetRoot() const { return root_; }

private:
    std::unique_ptr<int64_t> time_;
    std::string location_;
    std::string date_;
    std::string root_;
};

// A folder of annotation databases ("<location>~YYYYMMDD.xml"): its
// sessions and locations, a cache of opened databases, and the store's
// queries answered as texts joined with "|". Used on one thread; calls may
// wait on the databases' file locks.
class CAnnotationServer {
public:
    CAnnotationServer(std::string rootPath, int serverType);
    virtual ~CAnnotationServer();
    CAnnotationServer(const CAnnotationServer&) = delete;
    CAnnotationServer& operator=(const CAnnotationServer&) = delete;

    std::string GetRootPath() const { return root_; }
    int GetServerType() const { return type_; }
    long GetSessionCount() const { return static_cast<long>(sessions_.size()); }
    // Null when i is not below the count; the server keeps it.
    cSession* GetSession(int i);
    int GetLocationCount() const { return static_cast<int>(locations_.size()); }
    std::string GetLocation(int i) const;

    // The cached database of location and the day of time, or null.
    CAnnotationDatabase* GetDatabase(const std::string& location, long time);
    // Opens (or, with reopen, opens again) and caches it; null on failure.
    CAnnotationDatabase* OpenDatabase(const std::string& location, long time, bool reopen);
    CAnnotationDatabase* GetDatabaseFromAnnotation(CAnnotation* record);
    bool CheckIfExists(CAnnotation* record);
    void RemoveDatabase(CAnnotationDatabase* database);

    std::string Serialize(const std::string& location, long time, long from, long to, bool reopen);
    // Every annotation of that location and day.
    std::string Serialize(const std::string& location, long time, bool reopen) {
        return Serialize(location, time, 0, 0, reopen);
    }
    // The system events of every session (of that location unless empty).
    std::string SerializeEvents(const std::string& location);
    // Lists the folder again; the sessions' text forms.
    std::string SerializeSessionLabels();
    // The sessions whose annotations' text or labeldata hold text.
    std::string BuildSessionListFromSearch(const std::string& text);

protected:
    void EnumerateSessionsAndLocations();
    void AddLocation(const std::string& location);
    void AddSession(cSession* session);
    void RemoveAllDatabases();
    void RemoveAllSessions();

private:
    const std::string root_;
    std::vector<std::unique_ptr<CAnnotationDatabase>> databases_;
    const int type_;
    std::vector<std::unique_ptr<cSession>> sessions_;
    std::vector<std::string> locations_;
};
