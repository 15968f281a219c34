/*
 * Finds archive roots once, at construction, and answers every later query from the stored root
 * list and a fresh listing of each root's databases folder. Location names and dates come from
 * file names alone; only the text search opens the databases. The order of the root list carries
 * meaning, because a location present in several roots is taken from the first one. The queries
 * are const and add to the caller's vector without clearing it.
 */
#include "CommonLibrary/audioVideo/annotations/ArchiveSessionSet.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <cctype>

#include "CommonLibrary/SessionFolders.h"
#include "CommonLibrary/StringParser.h"
#include "CommonLibrary/audioVideo/annotations/ChxSession.h"
#include "platform/fmt/c_format.h"
#include "platform/fs/fs.h"
#include "platform/sync/thread.h"

namespace {

// Gives the child's path as found on disk, or "" when it is absent or is not a folder. An empty
// folder or name also gives "", so results can be passed on without a check in between.
std::string ChildFolder(const std::string& folder, const std::string& name) {
    if (folder.empty() || name.empty()) return "";
    const auto child = plat::fs::FindChildIgnoringCase(folder, name);
    return child && plat::fs::IsDirectory(*child) ? *child : "";
}

// "YYYYMMDD..." into a date; false unless the first eight are digits.
bool ReadDate(const std::string& text, ArchivedSessionDate* date) {
    // The length must be checked first, since the digit test below reads exactly eight characters.
    if (text.size() < 8) return false;
    if (!std::all_of(text.begin(), text.begin() + 8,
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; })) {
        return false;
    }
    // Anything after the eighth character is ignored. "20240307" gives year 2024, month 3, day 7
    // and the text "03/07/2024".
    date->year = plat::Atoi(text.substr(0, 4));
    date->month = plat::Atoi(text.substr(4, 2));
    date->day = plat::Atoi(text.substr(6, 2));
    date->dateText = text.substr(4, 2) + "/" + text.substr(6, 2) + "/" + text.substr(0, 4);
    return true;
}

// Letters, digits, blanks and punctuation that XML writes as they are.
bool IsPlainAscii(const std::string& text) {
    // Quotes, ampersands and angle brackets are refused because XML may write them as entities: "A
    // & B" can stand in the file as "A &amp; B", so a byte search would miss it.
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x20 && u < 0x7F && c != '&' && c != '<' && c != '>' && c != '"' && c != '\'';
    });
}

// Works byte by byte and keeps the length. The cast to unsigned char is needed because tolower is
// undefined for negative values.
std::string LowerAscii(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

// A null folder name is stored as "", which ChildFolder never resolves, so no root is found then.
// Locations are scanned in the order given, and that order decides which root wins for a shared
// location name.
ArchiveSessionSet::ArchiveSessionSet(std::string archiveLocations, const char* databasesFolderName,
                                     const char* recordingsFolderName)
    : archiveLocations_(std::move(archiveLocations)),
      databasesFolderName_(databasesFolderName != nullptr ? databasesFolderName : ""),
      recordingsFolderName_(recordingsFolderName != nullptr ? recordingsFolderName : "") {
    std::vector<std::string> locations;
    CStringParser::Split(locations, archiveLocations_, static_cast<unsigned char>(';'));
    for (const std::string& location : locations) findAllArchiveRoots(location);
}

std::string ArchiveSessionSet::databasesFolderOf(const std::string& root) const {
    return ChildFolder(root, databasesFolderName_);
}

// Looks one level deep only. A root reached twice, for instance through a repeated location, is
// stored twice; the queries cope because they skip names already met.
void ArchiveSessionSet::findAllArchiveRoots(std::string location) {
    if (location.empty()) return;
    const auto isRoot = [this](const std::string& folder) {
        return !ChildFolder(folder, databasesFolderName_).empty() &&
               !ChildFolder(folder, recordingsFolderName_).empty();
    };
    if (isRoot(location)) archiveRoots_.push_back(location);
    std::vector<std::string> subfolders;
    EnumerateSubfolders(subfolders, location);
    for (const std::string& sub : subfolders) {
        if (isRoot(sub)) archiveRoots_.push_back(sub);
    }
}

// The result tells whether there are roots, not whether names were added. Names already in out
// count as seen and are not repeated.
bool ArchiveSessionSet::getAllLocationNames(std::vector<std::string>* out) const {
    if (out == nullptr) return false;
    for (const std::string& root : archiveRoots_) {
        std::vector<std::string> names;
        EnumerateXmlLocationNames(names, databasesFolderOf(root));
        for (const std::string& name : names) {
            if (std::find(out->begin(), out->end(), name) == out->end()) out->push_back(name);
        }
    }
    return !archiveRoots_.empty();
}

// The name must match exactly, including letter case. rootOut is left untouched when nothing is
// found.
bool ArchiveSessionSet::findRootForDatabase(const std::string& location,
                                            std::string* rootOut) const {
    for (const std::string& root : archiveRoots_) {
        std::vector<std::string> names;
        EnumerateXmlLocationNames(names, databasesFolderOf(root));
        if (std::find(names.begin(), names.end(), location) != names.end()) {
            if (rootOut != nullptr) *rootOut = root;
            return true;
        }
    }
    return false;
}

bool ArchiveSessionSet::getAllDatesForLocationName(const std::string& location,
                                                   std::vector<ArchivedSessionDate>* out) const {
    std::string root;
    if (out == nullptr || !findRootForDatabase(location, &root)) return false;
    std::vector<std::string> dateParts;
    EnumerateXmlFiles(dateParts, databasesFolderOf(root), location);
    for (const std::string& part : dateParts) {
        ArchivedSessionDate date;
        if (ReadDate(part, &date)) out->push_back(date);
    }
    // True means the location was found, even if none of its files had a readable date.
    return true;
}

// Works in three steps: list the databases, search them in parallel, then append the hits in
// listing order.
void ArchiveSessionSet::searchAllSessions(const std::string& text,
                                          std::vector<ArchivedSessionEntry>* out) const {
    if (out == nullptr) return;
    // Every database once, from one listing per root: locations in the order
    // they are first met, each from the first root that holds it, and its
    // days in file-name order, as getAllLocationNames and
    // getAllDatesForLocationName give them.
    struct Day {
        std::string folder;
        ArchivedSessionEntry entry;
    };
    // names and days run in parallel: days[i] holds the databases of names[i].
    std::vector<std::string> names;
    std::vector<std::vector<Day>> days;
    for (const std::string& root : archiveRoots_) {
        const std::string folder = databasesFolderOf(root);
        std::vector<std::pair<std::string, std::string>> databases;
        EnumerateXmlDatabases(databases, folder);
        // Tells a further day of a location first met in this root from a location owned by an
        // earlier one. If root A holds East, and root B holds East and West, B's East is skipped
        // and all of B's West days are kept.
        std::vector<std::string> inThisRoot;
        for (const auto& [name, datePart] : databases) {
            auto at = std::find(names.begin(), names.end(), name);
            if (at == names.end()) {
                names.push_back(name);
                days.emplace_back();
                inThisRoot.push_back(name);
                // push_back may have moved the elements, so the iterator is taken again.
                at = names.end() - 1;
            } else if (std::find(inThisRoot.begin(), inThisRoot.end(), name) == inThisRoot.end()) {
                continue;  // the location belongs to an earlier root
            }
            ArchivedSessionDate date;
            // The name is claimed before its date is read, so the location stays with this root
            // even if no date parses.
            if (!ReadDate(datePart, &date)) continue;
            days[static_cast<size_t>(at - names.begin())].push_back(
                Day{folder, ArchivedSessionEntry{name, date.day, date.month, date.year, date.dateText}});
        }
    }
    // These pointers stay valid because days no longer changes from here on.
    std::vector<const Day*> all;
    for (const auto& list : days) {
        for (const Day& day : list) all.push_back(&day);
    }
    // Each database is read and searched once, by as many threads as the
    // machine has cores; the hits keep the order above.
    std::vector<char> hit(all.size(), 0);
    // Shared counter from which each thread claims the next unsearched index, so no database is
    // handled twice.
    std::atomic<size_t> next{0};
    const bool plainText = IsPlainAscii(text);
    const std::string lowered = LowerAscii(text);
    const auto work = [&] {
        for (size_t i = next++; i < all.size(); i = next++) {
            const ArchivedSessionEntry& e = all[i]->entry;
            const std::string path =
                player::ChxSession::BuildFilePath(all[i]->folder, e.locationName, e.year, e.month, e.day);
            std::string bytes;
            if (path.empty() || !plat::fs::ReadFile(path, &bytes) || bytes.empty()) continue;
            // Plain ASCII text can only match where its bytes stand in the
            // file, unless the file spells characters as references.
            if (plainText && bytes.find("&#") == std::string::npos &&
                LowerAscii(bytes).find(lowered) == std::string::npos) {
                continue;
            }
            player::ChxSession session;
            player::ChxSession::ParseDatabaseText(bytes.data(), bytes.size(), &session);
            int position = 0;
            // One match is enough. Threads write different char elements, which is free of races;
            // the packed bits of a vector<bool> would not be.
            hit[i] = session.SearchAnnotations(text, nullptr, &position) != nullptr;
        }
    };
    // Allows one thread per 16 databases, capped by the core count, which may be reported as 0 and
    // then counts as 1. With 100 databases and 8 cores, 100 / 16 gives 6 threads.
    const size_t threads =
        std::min<size_t>(std::max(1u, std::thread::hardware_concurrency()), std::max<size_t>(1, all.size() / 16));
    std::vector<std::unique_ptr<plat::Thread>> helpers;
    // Starts at 1 because the calling thread does a share itself. A helper that fails to start is
    // dropped, and the others pick up its work through the counter.
    for (size_t t = 1; t < threads; ++t) {
        helpers.push_back(std::make_unique<plat::Thread>());
        if (!helpers.back()->Start("sessionSearch", work)) helpers.pop_back();
    }
    work();
    // The helpers use this function's locals by reference, so they must end before hit is read and
    // before the function returns.
    for (auto& helper : helpers) helper->Join();
    for (size_t i = 0; i < all.size(); ++i) {
        if (hit[i]) out->push_back(all[i]->entry);
    }
}
