/*
 * Prepares a day's export and makes its small decisions, apart from any window. ScanSessionDay
 * locks the recordings, lists the day's audio and video files and adds up their length;
 * AnnounceTotal and ExportQuestion turn that length into the text put to the user.
 * ContinuesPreviousFile then decides between neighbouring segments whether they share an AVI file.
 * CollectLabelsUnderRoot serves the choice of a session and needs no earlier scan.
 */
#include "export/exporter/ExportWorkflow.h"

#include "platform/fmt/c_format.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"

namespace {

// folder/name, or the child of folder whose name is name whatever its
// letter case.
std::string ChildIgnoringCase(const std::string& folder, const std::string& name) {
    // An exact match wins over one that differs in case. When neither exists the exact path is
    // returned anyway, so the result may name a folder that is not there.
    const std::string exact = plat::path::Join(folder, name);
    if (plat::fs::IsDirectory(exact)) return exact;
    const auto found = plat::fs::FindChildIgnoringCase(folder, name);
    return found ? *found : exact;
}

}  // namespace

DayScan ScanSessionDay(const ExportSession& session, int lockWaitMs) {
    DayScan scan;
    const std::string recordings = ResolveRecordingsFolder(session.mediaFolder);
    scan.lock = std::make_unique<RecordingsLock>();
    std::string lockError;
    // A missing folder is not locked, yet the scans still run and find nothing. A non-null lock
    // therefore does not prove that one is held; a refusal shows as a null lock with lockRefusal
    // set.
    if (plat::fs::IsDirectory(recordings) && !scan.lock->AcquireShared(recordings, lockWaitMs, &lockError)) {
        scan.lock.reset();
        scan.lockRefusal = RecordingsLock::ReaderRefusal("The export", recordings, lockWaitMs);
        // Empty collections are handed back even on refusal, so callers can read the counts
        // without testing for null.
        scan.audio = std::make_unique<AudioSegmentTimeCollection>();
        scan.video = std::make_unique<AudioSegmentTimeCollection>();
        return scan;
    }
    scan.audio = std::make_unique<AudioSegmentTimeCollection>();
    scan.video = std::make_unique<AudioSegmentTimeCollection>();
    scan.audio->SetSession(session.recorderName, session.year, session.month, session.day);
    scan.video->SetSession(session.recorderName, session.year, session.month, session.day);
    bool changed = false;
    std::string error;
    // A refused audio scan skips the video scan. If only the video is refused, the audio list and
    // the total are still filled in beside the error.
    if (!scan.audio->ScanAudioSegments(changed, kExportAudioBytesPerSecond, session.mediaFolder, &error))
        scan.error = "audio: " + error;
    else if (!scan.video->ScanVideoSegments(changed, session.mediaFolder, &error))
        scan.error = "video: " + error;
    for (int32_t i = 0; i < scan.audio->GetCount(); ++i) {
        const AudioSegmentEntry* e = scan.audio->GetEntry(i);
        scan.totalSeconds += e->endTime - e->startTime;
    }
    return scan;
}

AnnouncedTotal AnnounceTotal(double seconds) {
    // Written as a negation so that NaN also lands here. Further down, 60 gives 1.0 minutes and
    // 5400 gives 1.5 hours.
    if (!(seconds > 0.0)) return {0.0, ""};
    if (seconds < 60.0) return {seconds, "seconds"};
    if (seconds < 3600.0) return {seconds / 60.0, "minutes"};
    return {seconds / 3600.0, "hours"};
}

std::string ExportQuestion(const AnnouncedTotal& total, const ExportSession& session) {
    return plat::Format("Export %.3f %s of recorded media from session: \"%s\" on %.2d/%.2d/%.4d?", total.value,
                        total.unit.c_str(), session.recorderName.c_str(), session.month, session.day, session.year);
}

bool ContinuesPreviousFile(const AudioSegmentEntry& previous, const AudioSegmentEntry& next) {
    // After an end at 100, a start at 104.9 continues the file and one at 105 does not. An overlap
    // gives a negative gap and continues too, so the segments must be passed in time order.
    return next.startTime - previous.endTime < kContinuationGapSeconds;
}

std::vector<SessionLabelEntry> CollectLabelsUnderRoot(std::string root) {
    // One list is passed through all the searches, so their order decides which folder a repeated
    // label keeps. Trailing separators are cut from root first, but a root of a single character
    // such as "/" is left whole.
    std::vector<SessionLabelEntry> entries;
    while (root.size() > 1 && (root.back() == '/' || root.back() == '\\')) root.pop_back();
    CollectSessionLabels(entries, root);
    CollectSessionLabels(entries, ChildIgnoringCase(root, "recordings"));
    std::vector<std::string> subfolders;
    EnumerateFilesInFolder(subfolders, root);
    for (const std::string& folder : subfolders) CollectSessionLabels(entries, ChildIgnoringCase(folder, "recordings"));
    return entries;
}
