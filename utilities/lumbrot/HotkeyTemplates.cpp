/*
 * Turns template names into paths of ".dat" files, and the files of the folder back into names.
 * PathOf checks the name and answers "" when it refuses; Remove relies on that answer to stop
 * before it deletes. Enumerate makes the folder first, so a first use yields an empty list instead
 * of a failure.
 */
#include "utilities/lumbrot/HotkeyTemplates.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "CommonLibrary/SessionFolders.h"
#include "CommonLibrary/SystemHelpers.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"

namespace hotkeytemplates {

std::string DefaultFolder() {
    const std::string settings = GetProgramDataFolder("Tamberlo", "Recorder");
    return settings.empty() ? std::string() : plat::path::Join(settings, "hktemplates");
}

bool IsValidName(const std::string& name) {
    if (name.empty()) return false;
    // Plain ASCII ranges keep the answer independent of the locale. Leaving out "." and "/" is
    // what refuses ".." and "a/b".
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
               c == ' ';
    });
}

std::string PathOf(const std::string& folder, const std::string& name) {
    if (!IsValidName(name) || folder.empty()) return {};
    return plat::path::Join(folder, name + ".dat");
}

bool Enumerate(const std::string& folder, std::vector<std::string>* names) {
    names->clear();
    if (folder.empty() || !CreateFolderTree(folder)) return false;
    std::vector<plat::fs::DirEntry> entries;
    if (!plat::fs::ListDirectory(folder, &entries)) return false;
    for (const plat::fs::DirEntry& entry : entries) {
        const std::string& file = entry.name;
        // A file called just ".dat" has size 4 and would give an empty name, so it is passed over.
        // The ending is compared with case: "a.DAT" is not listed.
        if (file.size() <= 4 || file.compare(file.size() - 4, 4, ".dat") != 0) continue;
        // A folder may also end in ".dat"; only regular files count as templates.
        if (!plat::fs::IsRegularFile(plat::path::Join(folder, file))) continue;
        names->push_back(file.substr(0, file.size() - 4));
    }
    // Byte order, so capitals come before small letters.
    std::sort(names->begin(), names->end());
    return true;
}

bool Remove(const std::string& folder, const std::string& name, std::string* reason) {
    const std::string path = PathOf(folder, name);
    if (path.empty()) {
        *reason = "\"" + name + "\" is not a template name: use letters, digits, \"_\", \"-\" and blanks.";
        return false;
    }
    // A file that is already gone fails here as well and is reported.
    if (unlink(path.c_str()) != 0) {
        *reason = "The template " + path + " could not be removed: " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace hotkeytemplates
