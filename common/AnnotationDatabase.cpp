/*
 * Gives access to the annotations of one location and day, leaving storage to
 * KelvorakSessionDatabase and turning its XML elements into CAnnotation records and back. Open has
 * to succeed first: it sets db_ and open_ together, and while open_ is false the methods on stored
 * data return false, 0 or an empty string. Reading starts from the element strings db_ hands out,
 * which FromElement parses one by one. A failed open, add or replace leaves its reason in
 * lastError_. CXMLHelper stands apart and works on TinyXML documents alone.
 */
#include "common/AnnotationDatabase.h"

#include <ctime>
#include <random>

#include <tinyxml.h>

#include "CommonLibrary/KelvorakSessionDatabase.h"
#include "CommonLibrary/StringParser.h"
#include "CommonLibrary/TextHelpers.h"
#include "CommonLibrary/serialization/XmlNesting.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"

namespace {

// A time of 0 stands for now. The struct tm counts years from 1900 and months from 0, so tm_year
// 124 and tm_mon 2 give 2024 and 3. On failure the outputs are left untouched.
bool LocalDate(int64_t time, int* year, int* month, int* day) {
    const std::time_t t = time == 0 ? std::time(nullptr) : static_cast<std::time_t>(time);
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) return false;
    *year = local.tm_year + 1900;
    *month = local.tm_mon + 1;
    *day = local.tm_mday;
    return true;
}

std::string Lower(std::string text) {
    ToLowerCase(text);
    return text;
}

// Two parts "a" and "b" give "a|b"; no parts give an empty string.
std::string Join(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& p : parts) {
        if (!out.empty()) out += '|';
        out += p;
    }
    return out;
}

}  // namespace

CAnnotationDatabase::CAnnotationDatabase() = default;
CAnnotationDatabase::~CAnnotationDatabase() = default;

CAnnotationDatabase::CAnnotationDatabase(const CAnnotationDatabase& other) { *this = other; }

// The copy does not share db_: it opens a database object of its own on the same folder, location
// and time. If that open fails, the copy is closed and lastError_ says why, although the source is
// open. The self check matters because db_ is dropped before anything is read from other.
CAnnotationDatabase& CAnnotationDatabase::operator=(const CAnnotationDatabase& other) {
    if (this == &other) return *this;
    db_.reset();
    open_ = false;
    date_ = other.date_;
    if (other.open_) {
        Open(other.folder_, other.location_, other.time_);
    } else {
        name_ = other.name_;
        location_ = other.location_;
        folder_ = other.folder_;
        path_ = other.path_;
        time_ = other.time_;
        lastError_ = other.lastError_;
    }
    return *this;
}

// Closes the current database before anything can fail, so an early return leaves the object
// closed with the new folder, location and time already stored.
bool CAnnotationDatabase::Open(std::string folder, std::string location, int64_t time) {
    open_ = false;
    db_.reset();
    lastError_.clear();
    folder_ = std::move(folder);
    location_ = std::move(location);
    time_ = time;
    name_ = CStringParser::MakeDatabaseName(location_, time);
    path_ = plat::path::Join(plat::path::ToNative(folder_), name_ + ".xml");
    int year = 0, month = 0, day = 0;
    if (!LocalDate(time, &year, &month, &day)) {
        lastError_ = "the time names no day";
        return false;
    }
    auto db = std::make_unique<KelvorakSessionDatabase>(folder_, location_, year, month, day);
    if (db->BuildFilePath().empty()) {
        lastError_ = db->GetLastError();
        return false;
    }
    bool changed = false;
    // A false result with an empty error text still counts as opened; only a false result with an
    // error refuses.
    if (!db->ReloadIfChanged(&changed) && !db->GetLastError().empty()) {
        // Something is there that is no readable database: kept as it is.
        lastError_ = db->GetLastError();
        return false;
    }
    db_ = std::move(db);
    open_ = true;
    return true;
}

std::string CAnnotationDatabase::CreateElementFromAnnotation(CAnnotation* record) {
    if (!open_ || record == nullptr) return "";
    return record->ToXML();
}

bool CAnnotationDatabase::AddAnnotation(CAnnotation* record) {
    if (!open_ || record == nullptr) return false;
    // A random first choice, as the older store made; the day database
    // moves it on to a free one. The index the record came with is never
    // given: records made alike (a burst within one millisecond) would
    // otherwise find this one as the entry they edit.
    static thread_local std::minstd_rand random(static_cast<unsigned>(std::time(nullptr)));
    KelvorakSessionDatabase::NewEntry how;
    // The remainder keeps the first choice within 0 to 999: 48271 gives 271.
    how.preferred = static_cast<int32_t>(random() % 1000);
    how.avoid = record->index;
    // A failed add is not stored later behind the caller's back.
    how.keepOnFailure = false;
    KelvorakSessionDatabase::Key stored;
    if (!db_->AddNewAnnotation(record->ToXML(), record->ts, how, &stored)) {
        lastError_ = db_->GetLastError();
        return false;
    }
    // The key actually stored goes back into the record, so a later ReplaceIfExists or
    // CheckIfExists with it finds this entry. On failure the record keeps its old key.
    record->ts = stored.ts;
    record->index = stored.index;
    return true;
}

// Works on a copy, so filling in a missing location does not alter the caller's record. False
// means either that no entry has this ts and index or that the replace failed; only the failure
// sets lastError_.
bool CAnnotationDatabase::ReplaceIfExists(CAnnotation* record) {
    if (!open_ || record == nullptr) return false;
    CAnnotation stored = *record;
    if (stored.location.empty()) stored.location = location_;
    // Looked up and replaced under the file's lock: an entry removed
    // meanwhile is not added back.
    bool replaced = false;
    if (!db_->ReplaceAnnotation(stored.ToXML(), stored.ts, stored.index, &replaced)) {
        lastError_ = db_->GetLastError();
        return false;
    }
    return replaced;
}

bool CAnnotationDatabase::CheckIfExists(CAnnotation* record) {
    if (!open_ || record == nullptr) return false;
    std::vector<CAnnotation> all;
    if (!ReadAll(&all)) return false;
    for (const CAnnotation& a : all) {
        if (a.ts == record->ts && a.index == record->index) return true;
    }
    return false;
}

// Parses into a fresh record, so nothing already in *out survives for fields the element lacks.
void CAnnotationDatabase::FromElement(const std::string& element, CAnnotation* out) const {
    CAnnotation record;
    record.FromXML(element);
    if (record.location.empty()) record.location = location_;
    *out = record;
}

// Empties *out first, so a failure leaves no old records in it. Records keep the order of the
// elements.
bool CAnnotationDatabase::ReadAll(std::vector<CAnnotation>* out) {
    out->clear();
    if (!open_) return false;
    std::vector<std::string> elements;
    if (!db_->GetAnnotationElements(&elements)) {
        lastError_ = db_->GetLastError();
        return false;
    }
    out->resize(elements.size());
    for (size_t i = 0; i < elements.size(); ++i) FromElement(elements[i], &(*out)[i]);
    return true;
}

long CAnnotationDatabase::GetItemCount() {
    if (!open_) return 0;
    std::vector<std::string> elements;
    db_->GetAnnotationElements(&elements);
    return static_cast<long>(elements.size());
}

std::string CAnnotationDatabase::GetItemNode(long n) {
    if (!open_ || n < 0) return "";
    std::vector<std::string> elements;
    db_->GetAnnotationElements(&elements);
    return n < static_cast<long>(elements.size()) ? elements[static_cast<size_t>(n)] : "";
}

// An empty element covers a closed database, a negative n and an n past the end; out is then left
// as it was.
bool CAnnotationDatabase::GetItem(long n, CAnnotation& out) {
    const std::string element = GetItemNode(n);
    if (element.empty()) return false;
    FromElement(element, &out);
    return true;
}

bool CAnnotationDatabase::SearchForInstances(std::string text) {
    if (!open_) return false;
    const std::string wanted = Lower(text);
    // An empty search text would be found in every string, so it is turned away here.
    if (wanted.empty()) return false;
    std::vector<CAnnotation> all;
    if (!ReadAll(&all)) return false;
    for (const CAnnotation& a : all) {
        if (Lower(a.event).find(wanted) != std::string::npos ||
            Lower(a.labeldata).find(wanted) != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::string CAnnotationDatabase::Serialize(long from, long to) {
    std::vector<CAnnotation> all;
    if (!ReadAll(&all)) return "";
    std::vector<std::string> kept;
    for (const CAnnotation& a : all) {
        // The range applies only when both ends are above 0, and both ends are included: 100 to
        // 200 keeps ts 200 and drops 201, while 0 to 200 keeps everything.
        if (from > 0 && to > 0 && (a.ts < from || a.ts > to)) continue;
        kept.push_back(a.Serialize());
    }
    return Join(kept);
}

std::string CAnnotationDatabase::SerializeEvents() {
    std::vector<CAnnotation> all;
    if (!ReadAll(&all)) return "";
    std::vector<std::string> kept;
    for (const CAnnotation& a : all) {
        // Both comparisons are exact, case included, unlike the search above.
        if (a.labeldata == "Event" && a.user == "System") kept.push_back(a.Serialize());
    }
    return Join(kept);
}

CXMLHelper::~CXMLHelper() = default;

bool CXMLHelper::OpenDocument(TiXmlDocument& document, const std::string& path) {
    std::string bytes;
    if (!plat::fs::ReadFile(path, &bytes)) return false;
    // Parse returns an error text, so empty means the document loaded.
    return xmlnesting::Parse(document, bytes, TIXML_ENCODING_UTF8).empty();
}

// Walks down one child per path part, taking the first child of that name: "a/b" goes to the first
// a, then to its first b, with no return to a second a. Empty parts are skipped, so "/a/" equals
// "a" and an empty path reads the node itself. A missing child ends the walk with an empty string.
std::string CXMLHelper::GetElementText(const TiXmlNode* node, const std::string& path) {
    if (node == nullptr) return "";
    const TiXmlNode* at = node;
    size_t start = 0;
    while (start <= path.size() && at != nullptr) {
        const size_t slash = path.find('/', start);
        const std::string name = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!name.empty()) at = at->FirstChildElement(name.c_str());
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    const TiXmlElement* element = at != nullptr ? at->ToElement() : nullptr;
    const char* text = element != nullptr ? element->GetText() : nullptr;
    return text != nullptr ? text : "";
}
