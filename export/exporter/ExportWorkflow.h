#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CommonLibrary/RecordingsLock.h"
#include "CommonLibrary/SessionFolders.h"
#include "export/exporter/AudioSegmentTimeCollection.h"

// The steps of a day's export that read the disk or decide, without a
// window: the exporter's status dialog runs them on its workers and shows
// their results.

// The session day the export is about.
struct ExportSession {
    std::string mediaFolder;   // the recordings folder
    std::string recorderName;  // the session's label
    int32_t year = 0, month = 0, day = 0;

    // Nothing at all was given: the user is asked for the session.
    bool Empty() const { return mediaFolder.empty() && recorderName.empty() && year == 0 && month == 0 && day == 0; }
    // Enough to export: a date of positive numbers, a folder and a label.
    bool Complete() const {
        return year > 0 && month > 0 && day > 0 && !mediaFolder.empty() && !recorderName.empty();
    }
};

// The channel MP3 files are read at 32 kbit/s.
inline constexpr int32_t kExportAudioBytesPerSecond = 4000;
// The AVI files are written at 20 steps (and video frames) a second.
inline constexpr int32_t kExportFramesPerSecond = 20;
// A segment starting less than this after the previous one ended continues
// its AVI file.
inline constexpr double kContinuationGapSeconds = 5.0;

// What the scans of a day found.
struct DayScan {
    std::unique_ptr<AudioSegmentTimeCollection> audio;
    std::unique_ptr<AudioSegmentTimeCollection> video;
    double totalSeconds = 0.0;  // the sum of end - start over the audio entries
    std::string error;          // a scan's refusal ("too many segment files"); empty when both scans ran
    // The recordings folder's lock, held shared from the scan on: the
    // export keeps it until it has ended, so no seal changes the day while
    // it is read. Null, with lockRefusal the user's text, when a seal held
    // the recordings for the whole wait (nothing was scanned).
    std::unique_ptr<RecordingsLock> lock;
    std::string lockRefusal;
};
// Takes the recordings folder's lock shared (waiting at most lockWaitMs),
// then lists the audio and the video segment files of the session day under
// its recordings folder (found whatever its letter case).
DayScan ScanSessionDay(const ExportSession& session, int lockWaitMs = RecordingsLock::kReaderWaitMs);

// The total as announced: T in seconds gives T "seconds" below a minute,
// minutes below an hour, hours from then on; 0.0 and an empty unit for none.
struct AnnouncedTotal {
    double value = 0.0;
    std::string unit;
};
AnnouncedTotal AnnounceTotal(double seconds);
// The question put to the user before the export.
std::string ExportQuestion(const AnnouncedTotal& total, const ExportSession& session);

// True when the next segment continues the AVI file of the previous one.
bool ContinuesPreviousFile(const AudioSegmentEntry& previous, const AudioSegmentEntry& next);

// The session labels found under root: in root itself, in root/recordings
// and in every sub-folder's recordings ("recordings" whatever its letter
// case), in that order and each folder's listing sorted; a label found again
// keeps the folder it was first found in and gains the new dates.
std::vector<SessionLabelEntry> CollectLabelsUnderRoot(std::string root);
