/*
 * Keeps an ordered list of annotation servers and spreads each request over it. Calls that work on
 * day databases step through the list with GetServer until it returns null, while text answers go
 * through Merge, which holds the lock as it asks one server after another. An edit is first tried
 * on the servers' day databases and only then added through server 0, so list order decides where
 * new records land. CopySession leaves the list alone and works on two servers of its own.
 */
#include "legacy/norbick/ctqAnnotationManager.h"

#include <algorithm>
#include <cctype>

#include "CommonLibrary/Annotation.h"
#include "CommonLibrary/FileAndFolderHelper.h"
#include "common/AnnotationDatabase.h"
#include "common/AnnotationServer.h"

namespace {

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    // The size test comes first because std::equal reads as many characters of b as a has. The
    // casts to unsigned char are needed since std::tolower is undefined for negative values, which
    // bytes above 127 can be.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The records a copy without its flag passes over: the recorder's and the
// system's own.
bool IsMachineRecord(const CAnnotation& record) {
    return SameIgnoringCase(record.user, "recorder") || SameIgnoringCase(record.user, "system");
}

}  // namespace

ctqAnnotationManager::ctqAnnotationManager(uint64_t owner, long serverType) : owner_(owner), serverType_(serverType) {}

ctqAnnotationManager::~ctqAnnotationManager() {
    RemoveAllServers();
    std::lock_guard<std::recursive_mutex> guard(lock_);
    servers_.clear();
}

void ctqAnnotationManager::AddServer(const std::string& rootPath, int serverType) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // The test runs one way only: with "/a/b" listed, "/a" is dropped, but with "/a" listed,
    // "/a/b" is still added. An empty rootPath is found in any root, so it is added only to an
    // empty list.
    for (const auto& server : servers_)
        if (server->GetRootPath().find(rootPath) != std::string::npos) return;
    servers_.push_back(std::make_unique<CAnnotationServer>(rootPath, serverType));
}

void ctqAnnotationManager::SetNewDatabaseCreationServerPath(const std::string& rootPath) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    servers_.insert(servers_.begin(), std::make_unique<CAnnotationServer>(rootPath, 0));
}

long ctqAnnotationManager::GetServerCount() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return static_cast<long>(servers_.size());
}

std::string ctqAnnotationManager::GetServerPath(int i) {
    CAnnotationServer* server = GetServer(i);
    return server != nullptr ? server->GetRootPath() : std::string();
}

// The list keeps ownership, and the lock covers only the lookup. The pointer dangles once that
// server is removed, so don't hold it across a removal.
CAnnotationServer* ctqAnnotationManager::GetServer(int i) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (i < 0 || static_cast<size_t>(i) >= servers_.size()) return nullptr;
    return servers_[static_cast<size_t>(i)].get();
}

void ctqAnnotationManager::RemoveServer(int i) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (i < 0 || static_cast<size_t>(i) >= servers_.size()) return;
    servers_.erase(servers_.begin() + i);
}

void ctqAnnotationManager::RemoveServer(const std::string& rootPath) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    for (size_t i = 0; i < servers_.size(); ++i) {
        if (SameIgnoringCase(servers_[i]->GetRootPath(), rootPath)) {
            servers_.erase(servers_.begin() + static_cast<long>(i));
            return;
        }
    }
}

void ctqAnnotationManager::RemoveAllServers() {
    while (GetServerCount() > 0) RemoveServer(0);
}

// Works in two passes: replace the record wherever it is already stored, and only when that
// changed nothing add it through server 0. A null record or an empty list gives false.
bool ctqAnnotationManager::AddAnnotation(const std::string& location, long time, CAnnotation* record) {
    if (record == nullptr) return false;
    bool replaced = false;
    for (int i = 0; CAnnotationServer* server = GetServer(i); ++i) {
        if (server->GetServerType() != 0) continue;
        // ReplaceIfExists stands left of the || so that it still runs after an earlier server has
        // replaced its copy; swapped, later servers would keep the old record.
        if (CAnnotationDatabase* db = server->GetDatabase(location, time))
            replaced = db->ReplaceIfExists(record) || replaced;
    }
    if (replaced) return true;
    CAnnotationServer* first = GetServer(0);
    if (first == nullptr) return false;
    CAnnotationDatabase* db = first->OpenDatabase(location, time, false);
    if (db == nullptr) db = first->GetDatabase(location, time);
    return db != nullptr && db->AddAnnotation(record);
}

bool ctqAnnotationManager::AddAnnotation(const std::string& location, long time, const std::string& recordText) {
    // The record is a local copy, so the caller does not learn the index it was stored with.
    CAnnotation record(recordText);
    return AddAnnotation(location, time, &record);
}

bool ctqAnnotationManager::CopySession(const std::string& location, long from, long to,
                                       const std::string& sourcePath, const std::string& targetPath,
                                       bool copyAll) {
    const std::string sourceFolder = CFileAndFolderHelper::ParseDirectoryFromPath(sourcePath);
    const std::string targetFolder = CFileAndFolderHelper::ParseDirectoryFromPath(targetPath);
    if (sourceFolder.empty() || targetFolder.empty()) return false;
    CAnnotationServer source(sourceFolder, 0);
    CAnnotationServer target(targetFolder, 0);
    CAnnotationDatabase* from_db = source.OpenDatabase(location, from, false);
    if (from_db == nullptr) return false;
    // Both databases are opened for the day of from, and the source comes first, so a missing
    // source ends the copy before the target is opened.
    CAnnotationDatabase* to_db = target.OpenDatabase(location, from, true);
    if (to_db == nullptr) return false;

    // The source's records are read before anything is added, so a copy
    // into its own folder does not read its own markers or copies.
    std::vector<CAnnotation> records;
    const long count = from_db->GetItemCount();
    for (long n = 0; n < count; ++n) {
        CAnnotation record;
        if (from_db->GetItem(n, record)) records.push_back(record);
    }

    bool written = true;
    CAnnotation begin("system", "", "", "Copied Session Begin", location, static_cast<int32_t>(from), 0);
    // The add stands left of the && so that one failed write does not stop the later ones; written
    // only remembers that something failed.
    written = to_db->AddAnnotation(&begin) && written;
    for (CAnnotation& record : records) {
        // Both ends belong to the range: a record stamped exactly from or to is copied.
        if (record.ts < from || record.ts > to) continue;
        if (!copyAll && IsMachineRecord(record)) continue;
        written = to_db->AddAnnotation(&record) && written;
    }
    CAnnotation end("system", "", "", "Copied Session End", location, static_cast<int32_t>(to), 0);
    written = to_db->AddAnnotation(&end) && written;
    return written;
}

std::string ctqAnnotationManager::GetSessionFromAnnotation(const std::string& recordText) {
    CAnnotation record(recordText);
    for (int i = 0; CAnnotationServer* server = GetServer(i); ++i) {
        if (CAnnotationDatabase* db = server->GetDatabaseFromAnnotation(&record))
            return cSession(db->GetLocation(), db->GetDate(), server->GetRootPath()).Serialize();
    }
    return std::string();
}

template <class Answer>
std::string ctqAnnotationManager::Merge(Answer answer) {
    // The lock stays held while the servers answer. It is recursive, so an answer may call back
    // into a locking method on the same thread.
    std::lock_guard<std::recursive_mutex> guard(lock_);
    std::string result;
    for (auto& server : servers_) {
        std::string part;
        // False leaves the server out altogether, separator included, whereas true with an empty
        // part still counts as an answer. Answers "a", "" and "b" give "a||b", but "" and then "a"
        // give just "a".
        if (!answer(*server, &part)) continue;
        if (result.empty()) {
            result = std::move(part);
        } else {
            result += "|";
            result += part;
        }
    }
    return result;
}

std::string ctqAnnotationManager::SerializeSessionData(const std::string& location, long time,
                                                       const std::string& rootPath) {
    return Merge([&](CAnnotationServer& server, std::string* out) {
        // Returning false rather than an empty text keeps the other servers from adding separators
        // when one root is asked for.
        if (!rootPath.empty() && !SameIgnoringCase(server.GetRootPath(), rootPath)) return false;
        *out = server.Serialize(location, time, true);
        return true;
    });
}

std::string ctqAnnotationManager::SerializeAllEvents() {
    return Merge([](CAnnotationServer& server, std::string* out) {
        *out = server.SerializeEvents(std::string());
        return true;
    });
}

std::string ctqAnnotationManager::SerializeAllSessionLabels() {
    return Merge([](CAnnotationServer& server, std::string* out) {
        *out = server.SerializeSessionLabels();
        return true;
    });
}

std::string ctqAnnotationManager::SerializeSessionsFromSearch(const std::string& text) {
    return Merge([&](CAnnotationServer& server, std::string* out) {
        *out = server.BuildSessionListFromSearch(text);
        return true;
    });
}
