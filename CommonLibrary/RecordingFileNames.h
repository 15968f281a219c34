#pragma once
#include <string>

// Reading and building the names of recorded media files. A channel file is
// stored as root/Recordings/NNN/YYYYMMDD/prefix~hex~offset~index~code[~ms].ext:
// NNN the folder index ("%.3d"), hex the start time in UTC epoch seconds
// ("%x"), offset the UTC offset in whole hours without sign, code the stream
// code (or code "_" segment), ms the milliseconds ("%d", no padding).
// Paths are built with "/" and read with either "/" or "\" as separator.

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
