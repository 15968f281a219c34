/*
 * Walks a folder tree depth first, handing each entry that is not a folder to a visitor.
 * WalkFolderFiles sets up one Walk, whose Folder method calls itself for sub-folders; the set of
 * entered folders, the remaining entry budget and the report are shared by the whole recursion.
 */
#include "CommonLibrary/FolderWalk.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "platform/diag/diagnostics.h"
#include "platform/fs/path.h"

namespace {

using Visit = std::function<void(const std::string&, const plat::fs::DirEntry&)>;

struct Walk {
    const bool recurse;
    const Visit& visit;
    FolderWalkReport& report;
    std::set<std::pair<uint64_t, uint64_t>> entered;
    // One budget for the whole tree, not for each folder.
    size_t left = kMaxFolderWalkEntries;

    void NotEntered(const std::string& path, const char* why) { report.notEntered.emplace_back(path, why); }

    // False when the folder cannot be read.
    bool Folder(const std::string& folder, int depth) {
        std::vector<plat::fs::DirEntry> entries;
        bool cut = false;
        if (!plat::fs::ListDirectory(folder, &entries, left, &cut)) {
            report.unreadable.emplace_back(folder, std::strerror(errno));
            return false;
        }
        // Charged before any sub-folder is entered, so those get only what remains.
        left -= entries.size();
        if (cut) report.cut = true;
        for (const plat::fs::DirEntry& e : entries) {
            if (!e.isDirectory) {
                visit(folder, e);
                continue;
            }
            const std::string path = plat::path::Join(folder, e.name);
            report.folders.push_back(path);
            if (!recurse) continue;
            if (e.isLink) {
                NotEntered(path, "a symbolic link to a folder");
            } else if (depth >= kMaxFolderWalkDepth) {
                // The order matters: a folder is marked as entered only after the link and depth
                // checks, so a refused link or too deep a path does not block reaching the same
                // folder another way.
                NotEntered(path, "deeper than 64 levels");
            } else if (!entered.emplace(e.device, e.inode).second) {
                NotEntered(path, "entered already");
            } else if (left > 0) {
                // The result is ignored: an unreadable sub-folder is noted in the report and its
                // siblings are still walked.
                Folder(path, depth + 1);
            }
        }
        return true;
    }
};

}  // namespace

bool WalkFolderFiles(const std::string& folder, bool recurse, const Visit& visit, FolderWalkReport* report) {
    static_assert(kMaxFolderWalkDepth == 64, "the reason above names the depth");
    if (folder.empty()) return false;
    FolderWalkReport own;
    FolderWalkReport& told = report ? *report : own;
    Walk walk{recurse, visit, told, {}};
    // stat follows links, so the start may itself be a link; recording its target stops a mount
    // further down from leading back into it.
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0)
        walk.entered.emplace(static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino));
    if (!walk.Folder(folder, 0)) return false;
    if (told.cut)
        plat::diag::Reportf("folder walk: %s holds more than %zu entries; the rest are not listed", folder.c_str(),
                            kMaxFolderWalkEntries);
    return true;
}
