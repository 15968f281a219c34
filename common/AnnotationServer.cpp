/*
 * Lists the day files of one folder as sessions and locations, and answers text queries over them
 * from databases that are opened on demand and cached. The constructor lists the folder; the
 * queries then walk sessions_, pass each session's midnight to OpenDatabase, and join the answers
 * with "|". Cache entries are found by database name and stay until they are removed or reopened,
 * or the server goes. Listing again replaces the sessions but keeps the known locations, and every
 * pointer handed out stays owned by the server.
 */
#include "common/AnnotationServer.h"

#include <algorithm>
#include <ctime>

#include "CommonLibrary/SessionFolders.h"
#include "CommonLibrary/StringParser.h"
#include "common/AnnotationDatabase.h"

namespace {

constexpr char kSeparator = static_cast<char>(0x81);

// Keeps empty pieces: "a~~b" gives "a", "" and "b", and an empty text gives one empty piece. So n
// separators give n + 1 pieces, which the count of three in cSession relies on.
std::vector<std::string> SplitAt(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        pieces.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return pieces;
        start = at + 1;
    }
}

bool AllDigits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Local midnight of a YYYYMMDD day; false for a text that names no day.
bool LocalMidnight(const std::string& date, int64_t* time) {
    // The digit test comes first because std::stoi throws on a text without a number. Characters
    // after the eighth are not looked at.
    if (date.size() < 8 || !AllDigits(date.substr(0, 8))) return false;
    const int year = std::stoi(date.substr(0, 4));
    const int month = std::stoi(date.substr(4, 2));
    const int day = std::stoi(date.substr(6, 2));
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > 31) return false;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_isdst = -1;  // the zone's rule for that day
    // mktime also normalizes tm in place, which the next test uses: 20230230 becomes 2 March, so
    // tm_mon is 2 where month - 1 is 1.
    const std::time_t t = std::mktime(&tm);
    // 31 February and the like roll into another month: no such day.
    if (t == static_cast<std::time_t>(-1) || tm.tm_mon != month - 1) return false;
    *time = static_cast<int64_t>(t);
    return true;
}

// Empty parts are left out, so "a", "" and "b" give "a|b" and a day without matches leaves no
// double separator.
std::string Join(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& p : parts) {
        if (p.empty()) continue;
        if (!out.empty()) out += '|';
        out += p;
    }
    return out;
}

}  // namespace

cSession::cSession(const std::string& text) {
    std::vector<std::string> pieces = SplitAt(text, kSeparator);
    // The whole text is split again, not just the pieces. "hall~20240115" then gives a location
    // and a date with an empty root; pieces beyond the third are ignored.
    if (pieces.size() != 3) pieces = SplitAt(text, '~');
    if (pieces.size() > 0) location_ = pieces[0];
    if (pieces.size() > 1) date_ = pieces[1];
    if (pieces.size() > 2) root_ = pieces[2];
    int64_t t = 0;
    if (LocalMidnight(date_, &t)) time_ = std::make_unique<int64_t>(t);
}

cSession::cSession(std::string location, std::string date, std::string root)
    : location_(std::move(location)), date_(std::move(date)), root_(std::move(root)) {}

std::unique_ptr<cSession> cSession::OfDay(std::string location, std::string date, std::string root) {
    auto session = std::make_unique<cSession>(std::move(location), std::move(date), std::move(root));
    int64_t t = 0;
    if (LocalMidnight(session->date_, &t)) session->time_ = std::make_unique<int64_t>(t);
    return session;
}

// The members are default-constructed first, so the assignment starts from a null time_ and empty
// texts.
cSession::cSession(const cSession& other) { *this = other; }

cSession& cSession::operator=(const cSession& other) {
    if (this != &other) {
        time_ = other.time_ ? std::make_unique<int64_t>(*other.time_) : nullptr;
        location_ = other.location_;
        date_ = other.date_;
        root_ = other.root_;
    }
    return *this;
}

cSession::~cSession() = default;

std::string cSession::Serialize() const { return location_ + kSeparator + date_ + kSeparator + root_; }

CAnnotationServer::CAnnotationServer(std::string rootPath, int serverType)
    : root_(std::move(rootPath)), type_(serverType) {
    EnumerateSessionsAndLocations();
}

CAnnotationServer::~CAnnotationServer() {
    RemoveAllDatabases();
    RemoveAllSessions();
}

cSession* CAnnotationServer::GetSession(int i) {
    return i >= 0 && i < static_cast<int>(sessions_.size()) ? sessions_[static_cast<size_t>(i)].get() : nullptr;
}

std::string CAnnotationServer::GetLocation(int i) const {
    return i >= 0 && i < static_cast<int>(locations_.size()) ? locations_[static_cast<size_t>(i)] : "";
}

// Keeps the order of first appearance. The duplicate test is also what lets a repeated listing run
// over locations_, which is not cleared; a location whose files have gone stays in it.
void CAnnotationServer::AddLocation(const std::string& location) {
    if (std::find(locations_.begin(), locations_.end(), location) == locations_.end()) {
        locations_.push_back(location);
    }
}

// Takes ownership of the pointer, which must not be null because the queries dereference every
// entry.
void CAnnotationServer::AddSession(cSession* session) { sessions_.emplace_back(session); }

void CAnnotationServer::RemoveAllSessions() { sessions_.clear(); }

void CAnnotationServer::RemoveAllDatabases() { databases_.clear(); }

// Destroys the sessions of the previous listing, so pointers from GetSession do not survive this
// call or SerializeSessionLabels.
void CAnnotationServer::EnumerateSessionsAndLocations() {
    RemoveAllSessions();
    std::vector<std::string> locations;
    EnumerateXmlLocationNames(locations, root_);
    for (const std::string& location : locations) {
        AddLocation(location);
        std::vector<std::string> days;
        ListLocationDatabaseFiles(days, root_, location);
        for (std::string day : days) {
            // What remains after the extension is cut is used as the date: "20240115.xml" becomes
            // "20240115".
            for (size_t at; (at = day.find(".xml")) != std::string::npos;) day.erase(at, 4);
            AddSession(cSession::OfDay(location, day, root_).release());
        }
    }
}

CAnnotationDatabase* CAnnotationServer::GetDatabase(const std::string& location, long time) {
    // The name is the key, so two times that give the same name share one entry.
    const std::string name = CStringParser::MakeDatabaseName(location, time);
    for (auto& db : databases_) {
        if (db->GetDatabaseName() == name) return db.get();
    }
    return nullptr;
}

CAnnotationDatabase* CAnnotationServer::OpenDatabase(const std::string& location, long time, bool reopen) {
    if (CAnnotationDatabase* found = GetDatabase(location, time)) {
        if (!reopen) return found;
        // The old entry goes before the new one is opened: earlier pointers to it become invalid,
        // and if Open fails the day is no longer cached.
        RemoveDatabase(found);
    }
    auto db = std::make_unique<CAnnotationDatabase>();
    if (!db->Open(root_, location, time)) return nullptr;
    // Growth of the vector moves the owning pointers, not the databases, so pointers returned
    // earlier stay valid.
    databases_.push_back(std::move(db));
    return databases_.back().get();
}

// Asks only the databases opened so far, in the order they were cached; a record of an unopened
// day is not found.
CAnnotationDatabase* CAnnotationServer::GetDatabaseFromAnnotation(CAnnotation* record) {
    for (auto& db : databases_) {
        if (db->CheckIfExists(record)) return db.get();
    }
    return nullptr;
}

bool CAnnotationServer::CheckIfExists(CAnnotation* record) { return GetDatabaseFromAnnotation(record) != nullptr; }

// Compares addresses; a pointer that is not in the cache is ignored.
void CAnnotationServer::RemoveDatabase(CAnnotationDatabase* database) {
    auto it = std::find_if(databases_.begin(), databases_.end(),
                           [&](const std::unique_ptr<CAnnotationDatabase>& d) { return d.get() == database; });
    if (it != databases_.end()) databases_.erase(it);
}

std::string CAnnotationServer::Serialize(const std::string& location, long time, long from, long to, bool reopen) {
    CAnnotationDatabase* db = OpenDatabase(location, time, reopen);
    // A failed open and a database with nothing to report both give "".
    return db != nullptr ? db->Serialize(from, to) : "";
}

std::string CAnnotationServer::SerializeEvents(const std::string& location) {
    std::vector<std::string> parts;
    for (const auto& session : sessions_) {
        // A session without a real day contributes nothing.
        if (session->GetTime() == nullptr) continue;
        CAnnotationDatabase* db =
            OpenDatabase(session->GetLocation(), static_cast<long>(*session->GetTime()), false);
        if (db == nullptr) continue;
        // The filter runs after the open, so a call for one location still opens and caches the
        // days of the others.
        if (!location.empty() && db->GetLocation() != location) continue;
        parts.push_back(db->SerializeEvents());
    }
    return Join(parts);
}

std::string CAnnotationServer::SerializeSessionLabels() {
    EnumerateSessionsAndLocations();
    std::vector<std::string> parts;
    for (const auto& session : sessions_) parts.push_back(session->Serialize());
    return Join(parts);
}

std::string CAnnotationServer::BuildSessionListFromSearch(const std::string& text) {
    // The empty text needs its own path because SearchForInstances is false for it. This path
    // lists the folder again, while a real search uses the sessions of the last listing.
    if (text.empty()) return SerializeSessionLabels();
    std::vector<std::string> parts;
    for (const auto& session : sessions_) {
        if (session->GetTime() == nullptr) continue;
        CAnnotationDatabase* db =
            OpenDatabase(session->GetLocation(), static_cast<long>(*session->GetTime()), false);
        if (db != nullptr && db->SearchForInstances(text)) parts.push_back(session->Serialize());
    }
    return Join(parts);
}
