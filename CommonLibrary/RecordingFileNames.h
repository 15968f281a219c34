#pragma once
#include <string>

// Reading and building the names of recorded media files. A channel file is
// stored as root/Recordings/NNN/YYYYMMDD/prefix~hex~offset~index~code[~ms].ext:
// NNN the folder index ("%.3d"), hex the start time in UTC epoch seconds
// ("%x"), offset the UTC offset in whole hours without sign, code the stream
// code (or code "_" segment), ms the milliseconds ("%d", no padding).
// Paths are built with "/" and read with either "/" or "\" as separator.

// The fields of one media file name, as ParseMediaFileName reads them;
// fieldCount says how many "~" fields the name (less its extension) holds,
// and fields past it keep the values given here.
struct MediaFileNameFields {
    std::string prefix;
    std::string extension;   // the text after the name's last ".", "" without one
    double startTime = 0.0;  // the second field's seconds, plus the milliseconds when above 0
    int utcOffset = 0;       // the third field: whole hours, written without sign
    int folderIndex = 0;
    int streamCode = 0;      // "102_3" reads 102
    int segment = 0;         // the 3 of "102_3"; 0 when the fifth field has none
    int milliseconds = 0;    // the sixth field
    int fieldCount = 0;
    bool HasMillisecondsField() const { return fieldCount > 5; }
};

// Reads a media file name as ParseMediaFileName does (and with the same
// result), into the fields above.
bool ReadMediaFileName(const std::string& fileName, MediaFileNameFields* out);

// Reads the name of a channel file as the suite's writers make it, and
// refuses every other name: a prefix that is not empty, 1 to 8 hexadecimal
// digits of start time, decimal digits for the offset, the folder index and
// the stream code (which may carry "_" and a segment), optionally 1 to 3
// digits of milliseconds, no further field, then "." and an extension that is
// not empty. The ciphers take their key and their output names from these
// fields, so a name that only looks like one is not guessed at. out is
// untouched when false.
bool ReadChannelFileName(const std::string& fileName, MediaFileNameFields* out);

// A channel file's place in its recordings root: root/NNN/YYYYMMDD/name.
struct ChannelFilePath {
    std::string root;           // the text before the channel folder, with its separator
    std::string channelFolder;  // NNN: 3 or more digits ("%.3d")
    std::string dayFolder;      // YYYYMMDD: exactly 8 digits
    std::string fileName;
    MediaFileNameFields name;   // read by ReadChannelFileName
};

// Reads a channel file's path: its folders as above and its name by
// ReadChannelFileName. The folder parts are checked for their form only (no
// calendar check). False, out untouched, for any other path.
bool ReadChannelFilePath(const std::string& path, ChannelFilePath* out);

// Reads a media file name; a folder part, when given, is ignored, so a "~" or
// "." in a folder does not count. The extension is the text after the last
// "." of the name. Fields absent from the name leave their outputs unchanged,
// except hasMilliseconds, which is true only when the name holds a
// milliseconds field above 0 (startTime then includes it). False for an empty
// name or a start-time field of more than 8 digits.
bool ParseMediaFileName(std::string fileName, std::string& extension, std::string& prefix,
                        int& folderIndex, int& streamCode, int& utcOffset, double& startTime,
                        bool& hasMilliseconds);

// Reads the parts of a recording path: rootFolder (every folder before the
// recordings folder, each with its separator, as written in the path),
// recordingsFolder (rootFolder and the recordings folder's name, no trailing
// separator), the folder index of the NNN folder, the day of the YYYYMMDD
// folder (exactly 8 digits) and the file name with its prefix (the name up to
// the first "~"; a name without "~" is not a recording name). True when all
// of that is present and 1 <= year <= 2999.
bool ParseRecordingFileName(std::string path, std::string& fileName, int& year, int& month, int& day,
                            std::string& prefix, int& folderIndex, std::string& recordingsFolder,
                            std::string& rootFolder);

// The full reader: the folder parts as above (the day read when its folder
// has at least 8 digits first, unchanged otherwise), then ParseMediaFileName
// on the file name, whose folder index replaces the folder's. Its result is
// the result; a path of fewer than 5 parts gives false.
bool ParseRecordingFilePath(std::string path, std::string& rootFolder, std::string& fileName,
                            std::string& extension, int& year, int& month, int& day,
                            std::string& prefix, int& folderIndex, std::string& recordingsFolder,
                            int& streamCode, int& utcOffset, double& startTime,
                            bool& hasMilliseconds);

// prefix~hex~|utcOffset|~folderIndex~streamCode[_segment][~ms].extension;
// the segment is written when it is 1 or more, the milliseconds when
// withMilliseconds is set.
std::string BuildMediaFileName(std::string prefix, double startTime, int utcOffset, int folderIndex,
                               int streamCode, int segment, std::string extension,
                               bool withMilliseconds);

// root + "/" (unless root already ends in a separator) + NNN/YYYYMMDD, no
// trailing separator. An empty root gives the relative NNN/YYYYMMDD.
std::string BuildChannelDayFolder(std::string root, int year, int month, int day, int folderIndex);

// Whether a time may belong to the recordings of a day folder: from UTC
// midnight a day before the date to UTC midnight two days after it (the
// folder is named by the recorder's local date, and a recording may run
// past midnight). True for a date that is none (nothing to hold it to).
inline constexpr double kDayFolderSeconds = 86400.0;
bool TimeFitsDayFolder(double epochSeconds, int year, int month, int day);
// The date of a day folder's name: exactly eight digits YYYYMMDD of a real
// calendar day. False, outputs untouched, for any other name.
bool ReadDayFolderName(const std::string& name, int* year, int* month, int* day);
// The channel of a channel folder's name: three to five digits (NNN, as
// BuildChannelDayFolder writes it, and wider). False, output untouched, for
// any other name.
bool ReadChannelFolderName(const std::string& name, int* channel);
