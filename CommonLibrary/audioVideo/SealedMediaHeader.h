#pragma once
#include <string>

// The plain header at the end of a sealed media file: after the encrypted
// bytes, one NUL, then an XML element (no NUL inside, last byte '>') that
// holds <StartTime epochTime="…"/>, <EndTime epochTime="…"/> and
// <OriginalFileName>. Only the last 10240 bytes are read; the header is the
// text after the last NUL in them. Nothing is decrypted.
class SealedMediaHeader {
public:
    static constexpr size_t kSearchBytes = 10240;

    // False (times -1.0, name empty, reason in getErrorText) when the file
    // cannot be read or its header is missing or damaged: no NUL, not ending
    // in '>', not XML, a time missing or not a finite number, or an end
    // before the start.
    bool read(const std::string& path);
    // The same rule over the trailing bytes of a file already in memory.
    bool parseTrailer(const std::string& trailer);

    double getStartTime() const { return startTime_; }
    double getEndTime() const { return endTime_; }
    std::string getOriginalFileName() const { return originalFileName_; }
    std::string getErrorText() const { return errorText_; }

private:
    bool fail(const std::string& reason);

    double startTime_ = -1.0;
    double endTime_ = -1.0;
    std::string originalFileName_;
    std::string errorText_;
};
