#include "recorder/engine/MediaFileNameBuilder.h"

#include <sys/stat.h>

#include "CommonLibrary/RecordingFileNames.h"
#include "CommonLibrary/SafeNames.h"
#include "platform/fmt/c_format.h"
#include "platform/fs/path.h"

bool MediaFileNameBuilder::IsSafeNameText(const std::string& text) { return IsSafeNameComponent(text); }

MediaFileNameBuilder::MediaFileNameBuilder(const std::string& fullPath) {
    std::string rootFolder, fileName, extensionText, prefixText, recordingsFolder;
    int year = 0, month = 0, day = 0, folder = 0, code = 0, offsetHours = 0;
    double startTime = 0.0;
    bool hasMilliseconds = false;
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
    Reset();
    if (!IsSafeNameText(prefixText) || !IsSafeNameText(extensionText)) return false;
    prefix = prefixText;
    root = rootText;
    extension = extensionText;
    streamCode = streamCodeValue;
    folderIndex = folderIndexValue;
    segment = segmentValue;
    time_ = time;
    omitMilliseconds = false;
    return true;
}

void MediaFileNameBuilder::Reset() {
    time_.reset();
    root.clear();
    extension.clear();
    prefix.clear();
}

std::string MediaFileNameBuilder::BuildFolder() const {
    if (!time_) return std::string();
    std::string folder = root;
    if (folder.empty() || !plat::path::IsSeparator(folder.back())) folder += plat::path::kSeparator;
    folder += plat::Format("%.3d", folderIndex);
    folder += plat::path::kSeparator;
    // The day folder follows the machine's offset now, not the one stored in the time.
    folder += time_->FormatDateCompact(WallClockTime::ComputeTzOffsetSeconds());
    return folder;
}

std::string MediaFileNameBuilder::BuildFileName() const {
    if (!time_) return std::string();
    int32_t offsetHours = time_->GetTzOffsetSeconds() / 3600;
    if (offsetHours < 0) offsetHours = -offsetHours;
    std::string name = prefix;
    name += plat::Format("~%x~%d~%d~", time_->GetEpochSeconds(), offsetHours, folderIndex);
    name += segment < 1 ? plat::Format("%d", streamCode) : plat::Format("%d_%d", streamCode, segment);
    if (!omitMilliseconds) name += plat::Format("~%d", static_cast<int>(time_->GetMicroseconds() / 1000));
    name += '.';
    name += extension;
    return name;
}

std::string MediaFileNameBuilder::BuildFullPath() const {
    if (!time_) return std::string();
    return BuildFolder() + plat::path::kSeparator + BuildFileName();
}

int32_t MediaFileNameBuilder::GetFileSize() const {
    if (!time_) return 0;
    struct stat info {};
    if (::stat(BuildFullPath().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    return info.st_size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(info.st_size);
}
