#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "CommonLibrary/SessionFolders.h"

// One recorded day of a job, measured from its channel-000 MP3 files.
struct RecordedDay {
    int32_t year = 0, month = 0, day = 0;
    double hours = 0;
};

// One job folder of the root data folder: its name (the job, "location" for
// the player) and what was recorded into it. Only channel folder 000 is
// measured, at 4000 bytes per second (32 kbit/s MP3).
class RecordedJobInfo {
public:
    static constexpr double kBytesPerSecond = 4000.0;

    // Stores both (the root ending in "/") and measures the job's
    // "recordings" folder, whose name is found ignoring case. Reads the disk.
    void Initialize(const std::string& description, const std::string& root);

    std::string description;
    std::string root;
    double hoursRecorded = 0;
    std::vector<RecordedDay> recordedDays;
    // One entry per recording name and day found, in the order found.
    std::vector<RecordedSessionInfo> dayEntries;

    // The hours of the first recorded day of that date; 0 when none.
    double HoursOn(int32_t year, int32_t month, int32_t day) const;
};

// What one scan of the root data folder found.
struct JobScan {
    // Jobs not yet known, in sorted folder order.
    std::vector<RecordedJobInfo> added;
    // Folder names the suite refuses as job names, found for the first time
    // (they are logged once and never listed).
    std::vector<std::string> refused;
};

// Lists the sub-folders of root (every entry examined, "." and ".." skipped,
// sorted) and measures each whose name is not in known (compared ignoring
// ASCII case). Names refused by the suite's name rule ("~", separators,
// "..", a leading dot, control characters) are left out; those not yet in
// reported are added to it, logged and returned in refused.
JobScan ScanRecordedJobs(const std::string& root, const std::vector<std::string>& known,
                         std::set<std::string>* reported);
