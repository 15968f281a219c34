/*
 * Answers time queries on a recordings root by listing one day folder per call and taking start,
 * location and format type from a CUniqueFile made of the path. Lookups by time drop other
 * locations first, then get a span from ReadChannelFileSpan and test it with Covers. The session
 * queries fold or join the spans of channel 0 instead, and the encrypted-range queries pass
 * matching ".dat" files to their parser. The root is the only state, so calls need no order.
 */
#include "legacy/gavinor/AudioFileDB.h"

#include <algorithm>

#include "CommonLibrary/EncryptionFile.h"
#include "common/CUniqueFile.h"
#include "legacy/gavinor/ChannelFiles.h"
#include "legacy/gavinor/FormatTable.h"

namespace gavinor_files {

// The start comes from the file's name record and the duration from its size. A ".wav" file must
// also pass the header check; when it fails, *start stays set but *duration becomes 0, so callers
// that ignore the result still find that Covers rejects it.
bool ReadChannelFileSpan(const std::string& path, const CUniqueFile& file, long* start, long* duration) {
    *start = file.GetTime();
    const long bytesPerSecond = gavinor::GetBytesPerSecondFromTypeIndex(file.GetFileType());
    *duration = gavinor::GetAudioFileDuration(path, bytesPerSecond);
    if (file.GetSuffix() == "wav") {
        int64_t dataOffset = 0, dataBytes = 0;
        // The offset and length are discarded, as only the check matters here. The format pointer
        // needs no null test because an unknown index yields the index-0 record.
        if (!ReadWaveDataChunk(path, gavinor::GetFormatFromTypeIndex(file.GetFileType())->wFormatTag, &dataOffset,
                               &dataBytes)) {
            *duration = 0;
            return false;
        }
    }
    return true;
}

std::string ChannelFileNameFor(const CUniqueFile& file, int channel) {
    CUniqueFile other(file);
    other.SetChannel(channel);
    return other.GetName();
}

}  // namespace gavinor_files

namespace {

bool Covers(long start, long duration, long time) {
    // Both ends count: start 100 with duration 5 covers 100 to 105, so a file and its successor
    // can both cover the second where they meet. The sum is made in 64 bits so that it cannot
    // overflow a 32-bit long.
    return duration >= 1 && start <= time && static_cast<int64_t>(time) <= static_cast<int64_t>(start) + duration;
}

}  // namespace

CAudioFileDB::CAudioFileDB(std::string root) : root_(std::move(root)) {
    if (root_.empty() || (root_.back() != '/' && root_.back() != '\\')) root_ += '/';
}

CAudioFileDB::~CAudioFileDB() = default;

CUniqueFile* CAudioFileDB::FindFileForTime(long time, const std::string& location, int channel) const {
    return FindFileForTime(time, location, channel, -1);
}

CUniqueFile* CAudioFileDB::FindFileForTime(const struct tm& calendar, const std::string& location,
                                           int channel) const {
    const long time = gavinor_files::EpochFromCalendar(calendar);
    // A calendar that mktime cannot convert gives -1, so negative times end here without a folder
    // being listed.
    return time < 0 ? nullptr : FindFileForTime(time, location, channel, -1);
}

CUniqueFile* CAudioFileDB::FindFileForTime(long time, const std::string& location, int channel,
                                           long preferredStart) const {
    std::unique_ptr<CUniqueFile> found;
    for (const std::string& path : gavinor_files::ListAudioFiles(gavinor_files::ChannelDayFolder(root_, channel, time))) {
        auto file = std::make_unique<CUniqueFile>(path);
        if (file->GetLocation() != location) continue;
        long start = 0, duration = 0;
        gavinor_files::ReadChannelFileSpan(path, *file, &start, &duration);
        if (!Covers(start, duration, time)) continue;
        // With files spanning 100 to 160 and 160 to 200, time 160 fits both: preferredStart 160
        // returns the second, -1 the first. The first match is kept in found as the fallback while
        // the search goes on.
        if (start == preferredStart) return file.release();
        if (!found) found = std::move(file);
        // Without a preference no later file can win, so the remaining files need not be opened.
        if (preferredStart < 0) break;
    }
    return found.release();
}

long CAudioFileDB::GetSessionStartTime(long time, const std::string& location) const {
    long earliest = 0;
    bool any = false;
    for (const std::string& path : gavinor_files::ListAudioFiles(gavinor_files::ChannelDayFolder(root_, 0, time))) {
        const CUniqueFile file(path);
        if (file.GetLocation() != location) continue;
        // The flag, not a zero in earliest, marks the first match; otherwise the initial 0 would
        // beat every positive start. Names alone suffice here, so no file is opened.
        if (!any || file.GetTime() < earliest) earliest = file.GetTime();
        any = true;
    }
    return earliest;
}

long CAudioFileDB::GetSessionEndTime(long time, const std::string& location) const {
    long latest = 0;
    for (const std::string& path : gavinor_files::ListAudioFiles(gavinor_files::ChannelDayFolder(root_, 0, time))) {
        const CUniqueFile file(path);
        if (file.GetLocation() != location) continue;
        long start = 0, duration = 0;
        gavinor_files::ReadChannelFileSpan(path, file, &start, &duration);
        latest = std::max(latest, start + duration);
    }
    return latest;
}

long CAudioFileDB::FindNextFileTime(long time, const std::string& /*location*/, int channel,
                                    const std::string& root) {
    long next = 0;
    for (const std::string& path : gavinor_files::ListAudioFiles(gavinor_files::ChannelDayFolder(root, channel, time))) {
        const long start = CUniqueFile(path).GetTime();
        // The comparison is strict, so passing a returned start back in steps forward: with starts
        // 100, 200 and 300, time 100 gives 200. Zero in next means nothing found yet, and files of
        // every location take part.
        if (start > time && (next == 0 || start < next)) next = start;
    }
    return next;
}

std::string CAudioFileDB::GetSessionTimesText(long time, const std::string& location) const {
    std::string text;
    for (const std::string& path : gavinor_files::ListAudioFiles(gavinor_files::ChannelDayFolder(root_, 0, time))) {
        const CUniqueFile file(path);
        if (file.GetLocation() != location) continue;
        long start = 0, duration = 0;
        gavinor_files::ReadChannelFileSpan(path, file, &start, &duration);
        if (!text.empty()) text += '|';
        // Each span closes with its own 0x81, and "|" goes only between spans: 100 to 160 and 160
        // to 200 give 100, 0x81, 160, 0x81, "|", 160, 0x81, 200, 0x81.
        text += std::to_string(start) + '\x81' + std::to_string(start + duration) + '\x81';
    }
    return text;
}

void CAudioFileDB::PopulateEncryptedFileInfos(long time, const std::string& location,
                                              std::vector<std::unique_ptr<chxEncryptedFileData>>& list) const {
    for (const std::string& path : gavinor_files::ListFilesEndingIn(gavinor_files::ChannelDayFolder(root_, 0, time), ".dat")) {
        // "<range>~<location>.dat": the name's second "~" field less the
        // extension names the location (the folder is not consulted).
        const std::string name = path.substr(path.find_last_of("/\\") + 1);
        const size_t tilde = name.find('~');
        if (tilde == std::string::npos) continue;
        // The 4 is the length of ".dat", which the listing guarantees, so the count cannot wrap
        // below zero. For "1-2~A.dat" it is 9 - 3 - 1 - 4 = 1, leaving "A". Everything after the
        // first "~" is compared, further tildes included.
        const std::string named = name.substr(tilde + 1, name.size() - tilde - 1 - 4);
        if (named != location) continue;
        chxEncryptionFile::ParseEncryptionFile(path, list);
    }
}

std::string CAudioFileDB::SerializeEncryptedFileInfos(long time, const std::string& location) const {
    std::vector<std::unique_ptr<chxEncryptedFileData>> records;
    PopulateEncryptedFileInfos(time, location, records);
    std::string text;
    for (size_t i = 0; i < records.size(); ++i) {
        if (i > 0) text += '\x84';
        text += records[i]->Serialize();
    }
    return text;
}

bool CAudioFileDB::FindLogicalChannelFile(CUniqueFile* out, const std::string& root, long time,
                                          const std::string& location) {
    std::string base = root;
    if (base.empty() || (base.back() != '/' && base.back() != '\\')) base += '/';
    const std::string folder = gavinor_files::ChannelDayFolder(base, 0, time);
    std::vector<std::string> paths = gavinor_files::ListFilesEndingIn(folder, ".wav");
    // Unlike ListAudioFiles, this takes the ".mp3" files even when ".wav" files exist, but after
    // them, so a covering ".wav" wins.
    for (std::string& path : gavinor_files::ListFilesEndingIn(folder, ".mp3")) paths.push_back(std::move(path));
    for (const std::string& path : paths) {
        const CUniqueFile file(path);
        if (!location.empty() && file.GetLocation() != location) continue;
        long start = 0, duration = 0;
        gavinor_files::ReadChannelFileSpan(path, file, &start, &duration);
        if (!Covers(start, duration, time)) continue;
        // A null out makes this a plain existence test; when nothing covers the time, *out is left
        // untouched.
        if (out != nullptr) out->MakeFromPath(path);
        return true;
    }
    return false;
}
