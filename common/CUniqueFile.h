#pragma once
#include <cstdint>
#include <string>

// The name of one recorded channel file: location~time~zone~channel~type
// [~ms].suffix in its folder. Names are built and read by the foundation's
// media file names (CommonLibrary/RecordingFileNames.h), so a name the
// recorder wrote parses here as everywhere else in the suite. Paths are
// built with "/" and read with "/" or "\"; a folder always ends in a
// separator.
class CUniqueFile {
public:
    // Time-zone offset -1; a folder without a final separator gets "/", a
    // suffix loses a leading dot; a time of 0 means now.
    CUniqueFile(std::string location, std::string path, std::string suffix, int fileType, int channel, long time,
                unsigned int ms);
    // MakeFromPath(fullPath).
    explicit CUniqueFile(const std::string& fullPath);
    CUniqueFile(const CUniqueFile&) = default;
    CUniqueFile& operator=(const CUniqueFile&) = default;

    void MakeCopy(CUniqueFile* target) const;
    // Fills every member from a full path; the name stays as found. The zone
    // field is read as decimal hours, the suffix is the text after the last
    // dot of the file name. The setters below rebuild the name with the zone
    // field and the milliseconds field as found (a field of 0 included), so
    // they name the recording's other files as its writer named them.
    void MakeFromPath(const std::string& fullPath);
    // Rewrites the "/NNN/" channel folder of the path and rebuilds the name.
    void SetChannel(int channel);
    void SetPath(std::string folder);
    void SetSuffix(std::string suffix);
    // 0 means now.
    void SetTimestamp(long time);

    unsigned int GetMS() const { return ms_; }
    int GetChannel() const { return channel_; }
    int GetFileType() const { return fileType_; }
    int GetTimezone() const { return timezone_; }
    long GetTime() const { return time_; }
    std::string GetName() const { return name_; }
    std::string GetPath() const { return path_; }
    std::string GetSuffix() const { return suffix_; }
    std::string GetLocation() const { return location_; }
    // Time plus time-zone offset.
    long GetUTCTime() const { return static_cast<long>(time_) + timezone_; }
    // The local calendar date of the time, "%d%.2d%.2d".
    std::string GetStringDate() const;
    // "Www Mmm DD hh:mm:ss YYYY\n" of the time (and of the time plus the
    // zone offset), broken down as UTC.
    std::string GetStringTime() const;
    std::string GetUTCStringTime() const;

    static long GetNowTimeLong();
    static int IntFromHex(char c);
    // Read from the last character with place values 1, 16, 256...; other
    // characters count 0; 32-bit arithmetic.
    static long LongFromHex(const std::string& text);
    // The folder of a full path, with its final separator.
    static std::string ParsePath(const std::string& fullPath);
    // The file's place in its recordings root: the root (the file's folder
    // less its trailing NNN and YYYYMMDD folders), the channel folder, the
    // local day folder of its time and its name. False for a null file.
    static bool GenerateLogicalChannelPath(const CUniqueFile* file, std::string& out);

protected:
    void GenerateName(long time);

private:
    uint32_t ms_ = 0;
    bool msField_ = false;  // the name holds a milliseconds field (of 0 when ms_ is 0)
    int32_t channel_ = 0;
    int32_t fileType_ = 0;
    int32_t timezone_ = 0;
    int32_t time_ = 0;
    std::string name_;
    std::string path_;
    std::string suffix_;
    std::string location_;
};
