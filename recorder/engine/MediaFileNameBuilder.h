#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "CommonLibrary/WallClockTime.h"

// Folder and file name of one media file below a recordings root:
//   root/NNN/YYYYMMDD/prefix~<epoch hex>~<|offset h|>~<folder>~<code[_segment]>[~<ms>].<ext>
// NNN is the folder index with three digits; the day is the local date of the
// start time by the machine's offset when the folder is built. The player,
// the mix-down program and the exporter find recordings by these names alone.
// Building never touches the disk.
class MediaFileNameBuilder {
public:
    MediaFileNameBuilder() = default;
    // Reads a full recording path back (root = the recordings folder, the
    // name's fields and start time); IsValid() is false when it is not one.
    explicit MediaFileNameBuilder(const std::string& fullPath);

    // Stores the values and a copy of the time. False, and the builder left
    // empty, when prefix or extension is not a safe name text (see
    // IsSafeNameText): such a text would leave its folder or break the name.
    bool Set(const std::string& prefix, const std::string& root, const std::string& extension,
             int32_t streamCode, int32_t folderIndex, const WallClockTime& time, int32_t segment);
    // Forgets the time and the texts.
    void Reset();
    bool IsValid() const { return time_.has_value(); }

    // Empty texts when the builder holds no name.
    std::string BuildFolder() const;
    std::string BuildFileName() const;
    std::string BuildFullPath() const;
    // Size of the file at BuildFullPath, 0 when it cannot be read.
    int32_t GetFileSize() const;

    // A job or location text that may stand in a file name: not empty, no "/",
    // "\", "~", "..", control character, and no leading dot.
    static bool IsSafeNameText(const std::string& text);

    void SetOmitMilliseconds(bool omit) { omitMilliseconds = omit; }
    const std::optional<WallClockTime>& GetTime() const { return time_; }
    const std::string& GetPrefix() const { return prefix; }
    const std::string& GetRoot() const { return root; }
    const std::string& GetExtension() const { return extension; }
    int32_t GetFolderIndex() const { return folderIndex; }
    int32_t GetStreamCode() const { return streamCode; }
    int32_t GetSegment() const { return segment; }

private:
    bool omitMilliseconds = false;
    int32_t segment = 0;
    int32_t folderIndex = 0;
    int32_t streamCode = 0;
    std::string root;
    std::string extension;
    std::string prefix;
    std::optional<WallClockTime> time_;
};
