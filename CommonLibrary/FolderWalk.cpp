#include "CommonLibrary/FolderWalk.h"

#include <vector>

#include "platform/fs/path.h"

namespace {

bool Walk(const std::string& folder, bool recurse, int depth,
          const std::function<void(const std::string&, const plat::fs::DirEntry&)>& visit) {
    std::vector<plat::fs::DirEntry> entries;
    if (folder.empty() || !plat::fs::ListDirectory(folder, &entries)) return false;
    for (const plat::fs::DirEntry& e : entries) {
        if (!e.isDirectory) {
            visit(folder, e);
        } else if (recurse && depth < kMaxFolderWalkDepth) {
            Walk(plat::path::Join(folder, e.name), recurse, depth + 1, visit);
        }
    }
    return true;
}

}  // namespace

bool WalkFolderFiles(const std::string& folder, bool recurse,
                     const std::function<void(const std::string&, const plat::fs::DirEntry&)>& visit) {
    return Walk(folder, recurse, 0, visit);
}
