#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "common/CUniqueFile.h"

// One file to be copied into an archive: a channel recording file or a
// per-day annotation database ("<location>~<date>.xml"). Its destination
// mirrors the recording layout under a folder per location:
// <root>/<location>/Recordings/NNN/<local date>/<name> for a recording under
// a "Recordings" folder, <root>/<location>/Databases/<name> for every other
// file. The archive flag is the foundation's (CFileAndFolderHelper): set
// until the file is marked archived, and again once it changes.
class ctqArchiveFile {
public:
    ctqArchiveFile(const std::string& sourcePath, const std::string& archiveRoot);
    // A copy holds its own copy of the recording file name.
    ctqArchiveFile(const ctqArchiveFile& other);
    ctqArchiveFile& operator=(const ctqArchiveFile& other);
    ~ctqArchiveFile();

    void SetDestinationPath(const std::string& archiveRoot);
    // The recording's start time; 0 for a database file.
    long GetTime() const { return recordingFile ? recordingFile->GetTime() : 0; }
    // Reads the file's size and archive flag again; always true.
    bool refresh();

    // The parsed name of a recording file, owned; null for a database file.
    CUniqueFile* recordingFile = nullptr;
    std::string sourcePath;
    std::string location;
    std::string archivePath;
    std::string fileName;
    uint32_t size = 0;
    bool exists = false;
    bool archiveFlag = false;
    uint32_t sizeHigh = 0;
    uint32_t sizeLow = 0;

private:
    void SetAchivePath(const std::string& root);
};
