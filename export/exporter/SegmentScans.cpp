// The folder scans of AudioSegmentTimeCollection: which segment files make
// up the session day, and the span each covers. They may run again while
// the day is still being recorded, adding new files and updating grown ones.
#include <string>
#include <vector>

#include "CommonLibrary/RecordingFileNames.h"
#include "CommonLibrary/SessionFolders.h"
#include "export/exporter/AudioSegmentTimeCollection.h"
#include "export/exporter/HxvFileReader.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"

namespace {

constexpr const char* kTooManyFiles = "too many segment files";

}  // namespace

// Tries the path as given, then looks for its last component in the parent without regard to case;
// the parent itself has to match as written. When nothing is found the native path comes back
// unchanged, so the result need not exist.
std::string ResolveRecordingsFolder(const std::string& root) {
    const std::string native = plat::path::ToNative(root);
    if (plat::fs::IsDirectory(native)) return native;
    const std::string parent = plat::path::Parent(native);
    const std::string name = plat::path::FileName(native);
    if (parent.empty() || name.empty()) return native;
    const auto found = plat::fs::FindChildIgnoringCase(parent, name);
    return found && plat::fs::IsDirectory(*found) ? *found : native;
}

bool AudioSegmentTimeCollection::ListDayFiles(const std::string& root, const std::string& extension,
                                              std::vector<std::string>* files, std::string* error) const {
    FindChannelDayFilesByExtension(*files, ResolveRecordingsFolder(root), GetLabel(), year_, month_, day_,
                                   extension, 0);
    // All or nothing: a day with more files than entries is refused with an empty list instead of
    // being cut off at the capacity.
    if (files->size() > static_cast<size_t>(kCapacity)) {
        if (error) *error = kTooManyFiles;
        files->clear();
        return false;
    }
    return true;
}

// changed is only ever set, not cleared, so the caller gives it its starting value and can gather
// the outcome of several scans in it.
bool AudioSegmentTimeCollection::ScanAudioSegments(bool& changed, int32_t bytesPerSecond, const std::string& root,
                                                   std::string* error) {
    if (bytesPerSecond <= 0) {
        if (error) *error = "no byte rate for the audio segments";
        return false;
    }
    std::vector<std::string> files;
    if (!ListDayFiles(root, "mp3", &files, error)) return false;
    for (const std::string& path : files) {
        std::string rootFolder, fileName, extension, prefix, recordingsFolder;
        int year = 0, month = 0, day = 0, folderIndex = 0, streamCode = 0, utcOffset = 0;
        double start = 0.0;
        bool hasMilliseconds = false;
        // A start time of 0 marks a free entry below, so a file whose name yields no real time
        // must not get in. The negated comparison drops a NaN as well.
        if (!ParseRecordingFilePath(path, rootFolder, fileName, extension, year, month, day, prefix, folderIndex,
                                    recordingsFolder, streamCode, utcOffset, start, hasMilliseconds) ||
            !(start > 1.0))
            continue;
        uint64_t size = 0;
        plat::fs::FileSize(path, &size);
        // The length follows from the size at a constant byte rate: 960000 bytes at 16000 a second
        // end 60 s after the start.
        const double end = static_cast<double>(size) / bytesPerSecond + start;
        // Entries are keyed by start time; the first free entry takes a new one.
        for (int32_t i = 0; i < kCapacity; ++i) {
            AudioSegmentEntry& e = entries_[static_cast<size_t>(i)];
            if (e.startTime == 0.0) {
                e.SetPath(path);
                e.startTime = start;
                e.endTime = end;
                e.fileSize = static_cast<uint32_t>(size);
                e.extra = 0;
                if (i >= count_) count_ = i + 1;
                changed = true;
                break;
            }
            if (e.startTime == start) {
                // A growing file's end only moves later; taking the later of
                // two files that carry one start keeps a rescan of unchanged
                // folders from swapping them back and forth.
                if (end > e.endTime) {
                    e.SetPath(path);
                    e.endTime = end;
                    e.fileSize = static_cast<uint32_t>(size);
                    e.extra = 0;
                    changed = true;
                }
                break;
            }
        }
    }
    return true;
}

// Entries are matched by path here, not by start time, because a file without a readable frame has
// a start time of 0.
bool AudioSegmentTimeCollection::ScanVideoSegments(bool& changed, const std::string& root, std::string* error) {
    std::vector<std::string> files;
    if (!ListDayFiles(root, "hxv", &files, error)) return false;
    for (const std::string& path : files) {
        uint64_t size = 0;
        plat::fs::FileSize(path, &size);
        int32_t index = FindEntryByPath(path);
        // An unchanged size means the file is not opened again. Both sides are cut to 32 bits, the
        // width the entry stores.
        if (index >= 0 && entries_[static_cast<size_t>(index)].fileSize == static_cast<uint32_t>(size)) continue;
        if (index < 0) {
            if (count_ >= kCapacity) break;
            index = count_;
        }
        HxvFrameHeaderRecord first, last;
        uint64_t readSize = size;
        // The result is not needed: when the file cannot be read, both records stay empty and the
        // entry gets zero times. The size stored below is the one taken before this read, so a
        // file that grows in between differs at the next scan and is read again.
        ReadHxvSegmentTimes(path, &readSize, &first, &last);
        AudioSegmentEntry& e = entries_[static_cast<size_t>(index)];
        e.SetPath(path);
        e.startTime = first.epochTime;
        e.endTime = last.epochTime;
        e.fileSize = static_cast<uint32_t>(size);
        e.extra = last.frameNumber;
        // An index equal to count_ is a new entry; a known file is updated in its place.
        if (index == count_) ++count_;
        changed = true;
    }
    return true;
}
