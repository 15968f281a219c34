#pragma once
#include <string>
#include <vector>

// The build's side of the resource archive: appends pictures to a linked
// program, then one NUL byte and the index (KelVorakResourceIndex::Format)
// with the pictures' absolute offsets in the final file. The program is
// replaced atomically and keeps its permission bits, so a failed step
// leaves it as linked.
struct ArchivePicture {
    std::string name;  // the key, "Graphics\Rewind.png"
    std::string path;  // the file to append
};

// False with a reason when a picture is missing or empty, the index would
// not fit (10,240 bytes or more), or the program cannot be read or replaced.
bool AppendResourceArchive(const std::string& program, const std::vector<ArchivePicture>& pictures,
                           std::string* error);
