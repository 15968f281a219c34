#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct FolderWalkReport;

// Folder creation, listings and the session queries over the recording
// layout root/NNN/YYYYMMDD/prefix~hex~offset~index~code~ms.ext. Listed paths
// are full paths (the folder, one separator, the name); listings visit
// entries in sorted name order and skip "." and "..". A folder that cannot be
// read adds nothing.

// Creates the folder and its missing parents; true when it then exists as a folder.
bool CreateFolderTree(std::string folder);
// Creates the folder part of a file path (the text before its last
// separator); true when that folder exists afterwards (or the path has none).
bool EnsureFolderForFile(std::string filePath);
// Splits at the last "/" or "\": folder keeps that separator at its end and
// fileName is the rest. Without a separator, folder is "" and fileName the path.
void SplitPathAtLastSeparator(std::string path, std::string& folder, std::string& fileName);

// Appends the direct sub-folders of folder; false when it cannot be read.
bool EnumerateSubfolders(std::vector<std::string>& out, std::string folder);
// Appends the files whose name ends in "." + extension (letter case ignored;
// any file for an empty extension) and, with a non-empty nameText, contains
// nameText (case-sensitive). With recurse, every sub-folder is searched the
// same way. False when folder cannot be read.
bool FindFilesByExtension(std::vector<std::string>& out, std::string folder, bool recurse,
                          std::string extension, std::string nameText);

// One listed file: the folder it was found in and its directory entry.
struct FindRecord {
    std::string folder;
    std::string name;
    uint64_t size = 0;
    int64_t mtimeNs = 0;
    std::string FullPath() const;
};
// Appends a record for every file of at least 5 characters whose name, letter
// case ignored, contains typeText (any name when it is empty) and does not
// contain a non-empty exclusion text. With recurse, sub-folders are searched
// too, as the folder walk enters them (FolderWalk.h; what it did not enter
// goes to report). False when folder cannot be read.
bool ListFindRecords(std::vector<FindRecord>& out, std::string folder, bool recurse,
                     std::string typeText, std::string exclusion, FolderWalkReport* report = nullptr);
// The files of folder (and, with recursive, of its sub-folders) whose name
// has at least 5 characters and contains extension (letter case ignored; any
// name when empty) and, with a non-empty location, whose name up to its first
// "~" equals location exactly (a name without "~" never matches). True when a
// file was appended; nothing for an empty folder.
bool FindLocationFiles(std::vector<std::string>& out, std::string folder, bool recursive,
                       std::string extension, std::string location, FolderWalkReport* report = nullptr);
// The files of one channel and day: FindLocationFiles (recursive, typeText) on
// root/NNN/YYYYMMDD, keeping the files whose name up to the first "~" equals
// nameText exactly (every name when nameText is empty), so the location
// "Court 1" never takes the files of "Court 10". True when a file was appended.
bool FindChannelDayFiles(std::vector<std::string>& out, std::string root, std::string nameText,
                         int year, int month, int day, std::string typeText, int folderIndex,
                         FolderWalkReport* report = nullptr);
// What a listing of a day's files left out, and why.
struct LeftOutEntry {
    std::string path;
    std::string why;
};
// FindChannelDayFiles keeping only the files whose extension (the text after
// the last "." of the file name) is exactly extension, letter case kept: a
// "x.mp3.bak" or "x.MP3" is not an "mp3" file. When leftOut is given, what
// the listing passed over goes there with why: such look-alikes (the
// extension text elsewhere in the name), a folder under a file name of the
// location with this extension, every sub-folder the walk did not enter (a
// symbolic link to a folder, one entered already, one too deep), every
// folder that could not be read (the day folder itself among them), and the
// day folder itself when it held more entries than a walk reads. True when a
// file was appended to out.
bool FindChannelDayFilesByExtension(std::vector<std::string>& out, std::string root, std::string nameText,
                                    int year, int month, int day, std::string extension, int folderIndex,
                                    std::vector<LeftOutEntry>* leftOut = nullptr);
// The speech-recognition copy tree of a recordings folder: the folder
// beside it named "asr" (".../Hearing7/Recordings" gives ".../Hearing7/asr"),
// laid out as the recordings are (NNN/YYYYMMDD); letter case kept, no
// trailing separator.
std::string SpeechCopyTreeOf(const std::string& recordingsFolder);

// The number of consecutive channel folders from 000 on that hold "mp3" or
// "sealedAudio" files (extensions matched whole) of the session day (of the
// location nameText, any for an empty one); when every folder up to
// maxChannels does, maxChannels.
inline constexpr int kMaxChannelFolders = 10000;
int CountSessionChannels(std::string root, int year, int month, int day, std::string nameText,
                         int maxChannels = kMaxChannelFolders);
// The same count under the names the player and the exporter use.
unsigned CountChannelFolders(std::string root, int year, int month, int day, std::string location);
int FindSessionAudioFiles(std::string root, int year, int month, int day);

// One recorded session day.
struct RecordedSessionInfo {
    std::string name;  // the file-name prefix (first "~" field)
    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
};
// Appends one record per distinct (prefix, day) of the MP3 files in the day
// folders of root/000, in the order found.
void FindRecordedSessionName(std::vector<RecordedSessionInfo>& sessions, std::string root);

// One session label with every day recorded under it.
struct SessionLabelEntry {
    struct Date {
        int32_t year = 0;
        int32_t month = 0;
        int32_t day = 0;
        bool operator==(const Date&) const = default;
    };
    std::string label;
    std::string folder;  // the recordings folder in which the label was first found
    std::vector<Date> dates;  // in the order found, each once
};
// For each record of FindRecordedSessionName over recordingsFolder: takes the
// entry whose label equals the record's name exactly, or appends one with
// that label, the folder recordingsFolder and no dates; then appends the
// record's date to it unless the entry has that date already. Called for
// several folders in turn, a label keeps the folder it was first found in.
void CollectSessionLabels(std::vector<SessionLabelEntry>& entries, std::string recordingsFolder);

// For the annotation databases "location~YYYYMMDD.xml" of folder: appends the
// second "~" field of the file name ("YYYYMMDD.xml") of every database whose
// location (the file name up to its first "~") equals location exactly.
void EnumerateXmlFiles(std::vector<std::string>& out, std::string folder, std::string location);
// Appends each distinct location name (exact comparison) of the databases in folder.
void EnumerateXmlLocationNames(std::vector<std::string>& out, std::string folder);
// Both at once from one listing: (location, second "~" field) of every
// database in folder, in the listing's order.
void EnumerateXmlDatabases(std::vector<std::pair<std::string, std::string>>& out, std::string folder);

// The same listings under the names the player and the exporter use.
// EnumerateFilesInFolder lists the sub-folders (EnumerateSubfolders), in
// either argument order; ListDatabaseLocationNames is
// EnumerateXmlLocationNames and returns false whatever it found, as its
// callers expect; ListLocationDatabaseFiles is EnumerateXmlFiles.
void EnumerateFilesInFolder(std::vector<std::string>& out, std::string folder);
void EnumerateFilesInFolder(std::string folder, std::vector<std::string>& out);
bool ListDatabaseLocationNames(std::vector<std::string>& out, std::string folder);
void ListLocationDatabaseFiles(std::vector<std::string>& out, std::string folder, std::string location);

// Empties the list; true.
bool DeleteStringList(std::vector<std::string>& strings);
