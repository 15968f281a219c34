#include "CommonLibrary/audioVideo/annotations/ArchiveSessionSet.h"

#include <algorithm>
#include <cctype>

#include "CommonLibrary/SessionFolders.h"
#include "CommonLibrary/StringParser.h"
#include "CommonLibrary/audioVideo/annotations/ChxSession.h"
#include "platform/fmt/c_format.h"
#include "platform/fs/fs.h"

namespace {

std::string ChildFolder(const std::string& folder, const std::string& name) {
    if (folder.empty() || name.empty()) return "";
    const auto child = plat::fs::FindChildIgnoringCase(folder, name);
    return child && plat::fs::IsDirectory(*child) ? *child : "";
}

// "YYYYMMDD..." into a date; false unless the first eight are digits.
bool ReadDate(const std::string& text, ArchivedSessionDate* date) {
    if (text.size() < 8) return false;
    if (!std::all_of(text.begin(), text.begin() + 8,
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; })) {
        return false;
    }
    date->year = plat::Atoi(text.substr(0, 4));
    date->month = plat::Atoi(text.substr(4, 2));
    date->day = plat::Atoi(text.substr(6, 2));
    date->dateText = text.substr(4, 2) + "/" + text.substr(6, 2) + "/" + text.substr(0, 4);
    return true;
}

}  // namespace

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
    return true;
}

void ArchiveSessionSet::searchAllSessions(const std::string& text,
                                          std::vector<ArchivedSessionEntry>* out) const {
    std::vector<std::string> names;
    if (out == nullptr || !getAllLocationNames(&names)) return;
    for (const std::string& name : names) {
        std::vector<ArchivedSessionDate> dates;
        std::string root;
        if (!getAllDatesForLocationName(name, &dates) || !findRootForDatabase(name, &root)) continue;
        for (const ArchivedSessionDate& date : dates) {
            player::ChxSession session;
            player::ChxSession::LoadFromFolder(databasesFolderOf(root), name, date.year,
                                               date.month, date.day, &session);
            int position = 0;
            if (session.SearchAnnotations(text, nullptr, &position) != nullptr) {
                out->push_back(ArchivedSessionEntry{name, date.day, date.month, date.year,
                                                    date.dateText});
            }
        }
    }
}
