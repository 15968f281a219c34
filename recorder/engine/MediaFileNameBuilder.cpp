/*
 * Converts between the full path of a recording and the fields it is made of. The constructor
 * parses a path and passes the fields to Set, and the build methods put folder and name together
 * again from what Set stored. The optional time doubles as the sign of validity: Set stores it
 * only after both texts have passed the name check, and without it the build methods return empty
 * texts.
 */
#include "recorder/engine/MediaFileNameBuilder.h"

#include <sys/stat.h>

#include "CommonLibrary/RecordingFileNames.h"
#include "CommonLibrary/SafeNames.h"
#include "platform/fs/path.h"

bool MediaFileNameBuilder::IsSafeNameText(const std::string& text) { return IsSafeNameComponent(text); }

MediaFileNameBuilder::MediaFileNameBuilder(const std::string& fullPath) {
    std::string rootFolder, fileName, extensionText, prefixText, recordingsFolder;
    int year = 0, month = 0, day = 0, folder = 0, code = 0, offsetHours = 0;
    double startTime = 0.0;
    bool hasMilliseconds = false;
    // Returning here leaves time_ empty, so IsValid reports false.
    if (!ParseRecordingFilePath(fullPath, rootFolder, fileName, extensionText, year, month, day, prefixText,
                                folder, recordingsFolder, code, offsetHours, startTime, hasMilliseconds))
        return;
    int64_t seconds = 0;
    uint32_t micros = 0;
    WallClockTime::SplitSeconds(startTime, &seconds, &micros);
    WallClockTime time(static_cast<int32_t>(seconds), micros, 0);
    time.SetTzOffsetSeconds(offsetHours * 3600);
    Set(prefixText, recordingsFolder, extensionText, code, folder, time, 0);
}

bool MediaFileNameBuilder::Set(const std::string& prefixText, const std::string& rootText,
                               const std::string& extensionText, int32_t streamCodeValue,
                               int32_t folderIndexValue, const WallClockTime& time,
                               int32_t segmentValue) {
    // Cleared before the check, so that refused texts do not leave the previous name in the
    // builder.
    Reset();
    if (!IsSafeNameText(prefixText) || !IsSafeNameText(extensionText)) return false;
    prefix = prefixText;
    root = rootText;
    extension = extensionText;
    streamCode = streamCodeValue;
    folderIndex = folderIndexValue;
    segment = segmentValue;
    time_ = time;
    // Each successful Set turns the milliseconds on again, so SetOmitMilliseconds has to be called
    // after it.
    omitMilliseconds = false;
    return true;
}

// The numbers keep their old values; the build methods do not use them while time_ is empty.
void MediaFileNameBuilder::Reset() {
    time_.reset();
    root.clear();
    extension.clear();
    prefix.clear();
}

std::string MediaFileNameBuilder::BuildFolder() const {
    if (!time_) return std::string();
    // The day folder follows the machine's offset now, not the one stored in the time.
    const plat::SystemTime day = time_->ToLocalSystemTime(WallClockTime::ComputeTzOffsetSeconds());
    return BuildChannelDayFolder(root, day.wYear, day.wMonth, day.wDay, folderIndex);
}

std::string MediaFileNameBuilder::BuildFileName() const {
    if (!time_) return std::string();
    const double start = time_->GetEpochSeconds() + time_->GetMicroseconds() / 1e6;
    // The name carries the offset stored in the time, in hours (7200 seconds give 2), whereas
    // BuildFolder uses the machine's current one.
    return BuildMediaFileName(prefix, start, time_->GetTzOffsetSeconds() / 3600, folderIndex, streamCode, segment,
                              extension, !omitMilliseconds);
}

std::string MediaFileNameBuilder::BuildFullPath() const {
    if (!time_) return std::string();
    return BuildFolder() + plat::path::kSeparator + BuildFileName();
}

int32_t MediaFileNameBuilder::GetFileSize() const {
    if (!time_) return 0;
    struct stat info {};
    if (::stat(BuildFullPath().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    // A size too large for the return type is capped: 3000000000 bytes are reported as 2147483647.
    return info.st_size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(info.st_size);
}
