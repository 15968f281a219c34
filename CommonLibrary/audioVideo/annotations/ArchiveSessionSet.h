#pragma once
#include <cstdint>
#include <string>
#include <vector>

// One date of a location's databases; dateText is "MM/DD/YYYY" as the file
// name gives it.
struct ArchivedSessionDate {
    int32_t day = 0;
    int32_t month = 0;
    int32_t year = 0;
    std::string dateText;
};

// One session whose annotations matched a search.
struct ArchivedSessionEntry {
    std::string locationName;
    int32_t day = 0;
    int32_t month = 0;
    int32_t year = 0;
    std::string dateText;
};

// The recorded sessions under one or more archive locations (';'-separated).
// A root is a location, or a direct sub-folder of one, that holds both a
// databases and a recordings folder (names matched ignoring letter case). A
// root's databases are "<location>~YYYYMMDD.xml"; names and dates are read
// from the file name only, so folder names may hold '~'. A location found in
// several roots belongs to the first. Used from one thread.
class ArchiveSessionSet {
public:
    ArchiveSessionSet(std::string archiveLocations, const char* databasesFolderName,
                      const char* recordingsFolderName);

    // Appends the roots at one location: the location itself, then its
    // sub-folders in name order.
    void findAllArchiveRoots(std::string location);
    // Appends each location name not already in out. False without roots.
    bool getAllLocationNames(std::vector<std::string>* out) const;
    // Appends one entry per database of the location in its root (name
    // order); a name whose date part is not eight digits is skipped. False
    // when no root holds the location.
    bool getAllDatesForLocationName(const std::string& location,
                                    std::vector<ArchivedSessionDate>* out) const;
    bool findRootForDatabase(const std::string& location, std::string* rootOut) const;
    // Appends one entry per session with an annotation matching text, in
    // the order of the locations and their dates. Each database is read
    // once; they are searched on as many threads as the machine has cores,
    // all joined before it returns.
    void searchAllSessions(const std::string& text, std::vector<ArchivedSessionEntry>* out) const;

    const std::vector<std::string>& getArchiveRoots() const { return archiveRoots_; }
    // The databases folder of a root as it is spelled on disk ("" when none).
    std::string databasesFolderOf(const std::string& root) const;

private:
    std::string archiveLocations_;
    std::string databasesFolderName_;
    std::string recordingsFolderName_;
    std::vector<std::string> archiveRoots_;
};
