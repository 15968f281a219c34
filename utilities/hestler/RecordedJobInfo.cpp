/*
 * Measures what was recorded into each job folder under a root data folder. ScanRecordedJobs walks
 * the sub-folders, drops names the suite refuses and names already listed, and runs Initialize on
 * the rest, which turns MP3 file sizes into hours per day. All of this reads the disk. The
 * caller's list of known jobs is not changed: new jobs come back in the JobScan for the caller to
 * merge.
 */
#include "utilities/hestler/RecordedJobInfo.h"

#include <algorithm>
#include <strings.h>

#include "CommonLibrary/SafeNames.h"
#include "platform/diag/diagnostics.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"

// Clears the earlier figures before looking at the disk, so a second call measures afresh and a
// job without a recordings folder ends with zero hours and no days.
void RecordedJobInfo::Initialize(const std::string& jobDescription, const std::string& rootFolder) {
    description = jobDescription;
    root = plat::path::WithTrailingSeparator(rootFolder);
    hoursRecorded = 0;
    recordedDays.clear();
    dayEntries.clear();
    const std::string jobFolder = plat::path::Join(root, description);
    // The recorder writes "Recordings"; older trees may spell it otherwise.
    const std::optional<std::string> recordings = plat::fs::FindChildIgnoringCase(jobFolder, "recordings");
    if (!recordings) return;
    FindRecordedSessionName(dayEntries, *recordings);
    double totalSeconds = 0;
    for (const RecordedSessionInfo& entry : dayEntries) {
        std::vector<std::string> files;
        FindChannelDayFilesByExtension(files, *recordings, entry.name, entry.year, entry.month, entry.day, "mp3", 0);
        double seconds = 0;
        for (const std::string& file : files) {
            uint64_t size = 0;
            // A file whose size cannot be read counts as nothing, while the rest of its day still
            // counts.
            if (!plat::fs::FileSize(file, &size)) continue;
            // The low 32 bits, as the sizes were always counted.
            seconds += static_cast<uint32_t>(size) / kBytesPerSecond;
        }
        totalSeconds += seconds;
        // A day is listed even when it measured zero. For example 14,400,000 bytes / 4000 are 3600
        // seconds, stored as 1.0 hour.
        recordedDays.push_back(RecordedDay{entry.year, entry.month, entry.day, seconds / 60 / 60});
    }
    if (totalSeconds > 0) hoursRecorded = totalSeconds / 60 / 60;
}

double RecordedJobInfo::HoursOn(int32_t year, int32_t month, int32_t day) const {
    for (const RecordedDay& d : recordedDays) {
        if (d.year == year && d.month == month && d.day == day) return d.hours;
    }
    return 0;
}

JobScan ScanRecordedJobs(const std::string& root, const std::vector<std::string>& known,
                         std::set<std::string>* reported) {
    JobScan scan;
    std::vector<std::string> folders;
    EnumerateSubfolders(folders, root);
    std::vector<std::string> listed = known;
    for (const std::string& folder : folders) {
        const std::string name = plat::path::FileName(folder);
        if (name.empty()) continue;
        std::string why;
        if (!IsSafeNameComponent(name, &why)) {
            // insert().second is true just for a name not yet in the set, which keeps repeated
            // scans from logging it again. With a null set the folder is still skipped, but
            // neither logged nor returned.
            if (reported && reported->insert(name).second) {
                plat::diag::Report("Hestler: the folder \"" + name + "\" in " + root +
                                   " is not listed as a job: " + why);
                scan.refused.push_back(name);
            }
            continue;
        }
        const bool isKnown = std::any_of(listed.begin(), listed.end(), [&](const std::string& k) {
            return k.size() == name.size() && strcasecmp(k.c_str(), name.c_str()) == 0;
        });
        if (isKnown) continue;
        RecordedJobInfo job;
        job.Initialize(name, root);
        scan.added.push_back(std::move(job));
        // Of two folders that differ in case alone, such as "Job" and "job", the first one
        // enumerated becomes the job and the other is passed over.
        listed.push_back(name);
    }
    return scan;
}
