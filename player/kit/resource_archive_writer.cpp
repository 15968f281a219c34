/*
 * Assembles the enlarged program in memory, in the order program, pictures, NUL, index, and writes
 * it in a single step at the end. Each earlier return therefore leaves the disk alone, with the
 * reason in error.
 */
#include "player/kit/resource_archive_writer.h"

#include "platform/fs/fs.h"
#include "player/kit/KelVorakResourceIndex.h"

bool AppendResourceArchive(const std::string& program, const std::vector<ArchivePicture>& pictures,
                           std::string* error) {
    std::string file;
    if (!plat::fs::ReadFile(program, &file) || file.empty()) {
        *error = "cannot read the program " + program;
        return false;
    }
    std::vector<KelVorakResourceIndex::Written> entries;
    for (const ArchivePicture& picture : pictures) {
        std::string bytes;
        if (!plat::fs::ReadFile(picture.path, &bytes) || bytes.empty()) {
            *error = "cannot read the picture " + picture.path;
            return false;
        }
        // A NUL byte marks where the index begins, so a name must not bring one into it.
        if (picture.name.find('\0') != std::string::npos) {
            *error = "a picture's name holds a NUL byte";
            return false;
        }
        // Taken before the bytes are added: with a 1000-byte program and pictures of 200 and 50
        // bytes, the offsets are 1000 and 1200.
        entries.push_back({picture.name, static_cast<int64_t>(file.size()), static_cast<int64_t>(bytes.size())});
        file += bytes;
    }
    const std::string index = KelVorakResourceIndex::Format(entries);
    if (index.size() > KelVorakResourceIndex::kMaximumTextLength) {
        *error = "the index would take " + std::to_string(index.size()) + " bytes; the reader finds at most " +
                 std::to_string(KelVorakResourceIndex::kMaximumTextLength);
        return false;
    }
    file.push_back('\0');
    file += index;
    if (!plat::fs::ReplaceFileAtomically(program, file)) {
        *error = "cannot replace the program " + program;
        return false;
    }
    return true;
}
