/*
 * Works out where a file belongs in an archive and records its size and state on disk. The
 * constructor reads the disk, derives the location from the name, then builds the destination
 * path, which needs that location. Later calls can read the disk again or move the destination to
 * another root independently of each other. Nothing is copied or written here.
 */
#include "common/ArchiveFile.h"

#include "CommonLibrary/FileAndFolderHelper.h"
#include "CommonLibrary/StringParser.h"
#include "platform/fmt/c_format.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"

ctqArchiveFile::ctqArchiveFile(const std::string& source, const std::string& archiveRoot)
    : sourcePath(source), fileName(CFileAndFolderHelper::ParseFilenameFromPath(source)) {
    refresh();
    // The search covers the whole path and is case-sensitive. Anything without ".xml" is treated
    // as a recording and gets a parsed name.
    if (sourcePath.find(".xml") == std::string::npos) {
        recordingFile = new CUniqueFile(sourcePath);
        location = recordingFile->GetLocation();
    } else {
        // The part before the first "~" is the location: "Lobby~<date>.xml" gives "Lobby".
        location = CStringParser::GetItem(1, '~', fileName);
    }
    SetDestinationPath(archiveRoot);
}

// The parsed name is duplicated because each object deletes its own.
ctqArchiveFile::ctqArchiveFile(const ctqArchiveFile& other)
    : recordingFile(other.recordingFile ? new CUniqueFile(*other.recordingFile) : nullptr),
      sourcePath(other.sourcePath),
      location(other.location),
      archivePath(other.archivePath),
      fileName(other.fileName),
      size(other.size),
      exists(other.exists),
      archiveFlag(other.archiveFlag),
      sizeHigh(other.sizeHigh),
      sizeLow(other.sizeLow) {}

ctqArchiveFile& ctqArchiveFile::operator=(const ctqArchiveFile& other) {
    if (this != &other) {
        // The allocation happens before anything changes, so if it throws, this object is intact.
        // After the swap the temporary holds the old parsed name and frees it.
        ctqArchiveFile copy(other);
        std::swap(recordingFile, copy.recordingFile);
        sourcePath = other.sourcePath;
        location = other.location;
        archivePath = other.archivePath;
        fileName = other.fileName;
        size = other.size;
        exists = other.exists;
        archiveFlag = other.archiveFlag;
        sizeHigh = other.sizeHigh;
        sizeLow = other.sizeLow;
    }
    return *this;
}

ctqArchiveFile::~ctqArchiveFile() { delete recordingFile; }

bool ctqArchiveFile::refresh() {
    uint64_t bytes = 0;
    // The file counts as existing only if its size can be read too; otherwise the sizes become 0
    // and the flag false.
    exists = plat::fs::IsRegularFile(sourcePath) && plat::fs::FileSize(sourcePath, &bytes);
    archiveFlag = exists && CFileAndFolderHelper::HasArchiveFlag(sourcePath);
    if (!exists) bytes = 0;
    // The 64-bit size is split in halves: 5 GiB gives sizeHigh 1 and sizeLow 1073741824. The size
    // field repeats the low half, so from 4 GiB up both halves are needed.
    sizeHigh = static_cast<uint32_t>(bytes >> 32);
    sizeLow = static_cast<uint32_t>(bytes);
    size = sizeLow;
    return true;
}

void ctqArchiveFile::SetDestinationPath(const std::string& archiveRoot) {
    std::string root = archiveRoot;
    if (root.empty() || !plat::path::IsSeparator(root.back())) root += plat::path::kSeparator;
    if (recordingFile != nullptr) recordingFile->SetPath(root);
    SetAchivePath(root);
}

// Joins root directly to the location, so root must already end in a separator. Channel 7 is
// padded to three digits: "/arc/" and "Lobby" give "/arc/Lobby/Recordings/007/", then the date
// folder and file name.
void ctqArchiveFile::SetAchivePath(const std::string& root) {
    if (recordingFile != nullptr && sourcePath.find("Recordings") != std::string::npos) {
        archivePath = root + location + plat::Format("/Recordings/%.3d/", recordingFile->GetChannel()) +
                      recordingFile->GetStringDate() + "/";
    } else {
        archivePath = root + location + "/Databases/";
    }
    archivePath += fileName;
}
