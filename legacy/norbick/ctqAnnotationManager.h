#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CAnnotation;
class CAnnotationServer;

// Answers over several annotation folders at once: each folder is one
// CAnnotationServer of the common library, searched in list order; the
// first is where a new day database is opened. Text answers of several
// servers are joined with "|". Servers and their databases are used on one
// thread; the lock guards the list for the operations that walk it.
class ctqAnnotationManager {
public:
    // owner: the window that owns the manager (kept, never posted to).
    ctqAnnotationManager(uint64_t owner, long serverType);
    ~ctqAnnotationManager();
    ctqAnnotationManager(const ctqAnnotationManager&) = delete;
    ctqAnnotationManager& operator=(const ctqAnnotationManager&) = delete;

    // Appends a server for rootPath unless a listed server's root path
    // contains rootPath (letter case counts).
    void AddServer(const std::string& rootPath, int serverType);
    // Puts a server (type 0) for rootPath first, whatever is listed.
    void SetNewDatabaseCreationServerPath(const std::string& rootPath);
    long GetServerCount();
    // Root path of server i; "" when there is none.
    std::string GetServerPath(int i);
    // Removes the first server whose root path is rootPath ignoring case.
    void RemoveServer(const std::string& rootPath);
    void RemoveAllServers();

    // Replaces the stored record of the same ts and index in the servers
    // (type 0) that have that day open; when none was replaced, adds it to
    // the first server's database of that location and day. The record
    // takes the index it was stored with. True when it was replaced or added.
    bool AddAnnotation(const std::string& location, long time, CAnnotation* record);
    // The same with the record's text form.
    bool AddAnnotation(const std::string& location, long time, const std::string& recordText);

    // Copies the records of location from..to (the day of from) of the
    // database folder of sourcePath into that of targetPath, between a
    // "Copied Session Begin" and a "Copied Session End" record of user
    // "system". copyAll: every record of the range; otherwise those whose
    // user is neither "recorder" nor "system" (ignoring case). Records are
    // added, never replaced. False when either database cannot be opened or
    // a record could not be written.
    bool CopySession(const std::string& location, long from, long to, const std::string& sourcePath,
                     const std::string& targetPath, bool copyAll);
    // The session (location 0x81 date 0x81 root) of the first server whose
    // opened databases hold the record (same ts and index); "" for none.
    std::string GetSessionFromAnnotation(const std::string& recordText);
    // The annotations of location on the day of time, read from the files
    // again, of every server (of the server rootPath names ignoring case,
    // when it is not empty).
    std::string SerializeSessionData(const std::string& location, long time, const std::string& rootPath);
    std::string SerializeAllEvents();
    std::string SerializeAllSessionLabels();
    std::string SerializeSessionsFromSearch(const std::string& text);

    uint64_t GetOwner() const { return owner_; }
    long GetServerType() const { return serverType_; }

protected:
    // Server i, or null when i is not below the count.
    CAnnotationServer* GetServer(int i);
    void RemoveServer(int i);

private:
    // Every server's answer in list order, joined with "|" once the answer
    // so far is not empty (an empty answer then still adds its "|").
    template <class Answer>
    std::string Merge(Answer answer);

    const uint64_t owner_;
    const long serverType_;
    std::recursive_mutex lock_;
    std::vector<std::unique_ptr<CAnnotationServer>> servers_;
};
