/*
 * Keeps one setting on disk, the root data folder, as a small XML file in the program data folder.
 * Load turns a missing file and an unreadable one alike into an empty root, so its caller can ask
 * for a folder; SaveRoot makes the folder and then writes the file. Both accept the empty path
 * that DefaultPath may give: Load finds nothing, SaveRoot fails with a reason.
 */
#include "utilities/hestler/HestlerSettings.h"

#include "CommonLibrary/SessionFolders.h"
#include "CommonLibrary/SystemHelpers.h"
#include "CommonLibrary/serialization/XmlPacker.h"
#include "platform/diag/diagnostics.h"
#include "platform/fs/file_lock.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"

namespace hestlersettings {

std::string DefaultPath() {
    const std::string folder = GetProgramDataFolder("Tamberlo", "Recorder");
    return folder.empty() ? std::string() : plat::path::Join(folder, kFileName);
}

std::string DefaultRootFolder() { return plat::path::Join(plat::fs::HomeFolder(), "Recorded Content"); }

Loaded Load(const std::string& path) {
    Loaded loaded;
    if (path.empty() || !plat::fs::Exists(path)) return loaded;
    XmlPacker packer("HestlerSettings");
    // A folder or other non-file under this name counts as unreadable too and is set aside below.
    const bool read = plat::fs::IsRegularFile(path) && packer.LoadFromFile(path);
    if (read && packer.HasRoot()) {
        packer.GetString("rootDataFolder", &loaded.root);
        return loaded;
    }
    // Whatever is there is kept for the user, and the next save does not
    // write over it.
    if (plat::fs::SetAsideUnreadable(path, &loaded.setAside)) {
        plat::diag::Report("Hestler: " + path + " could not be read; it was kept as " + loaded.setAside);
    } else {
        plat::diag::Report("Hestler: " + path + " could not be read and could not be set aside");
    }
    return loaded;
}

bool SaveRoot(const std::string& path, const std::string& root, std::string* reason) {
    // The folder comes first, so the file does not come to name a folder that could not be
    // created.
    if (!CreateFolderTree(root)) {
        *reason = "The folder " + root + " could not be created.";
        return false;
    }
    XmlPacker packer("HestlerSettings");
    packer.PutString("rootDataFolder", root);
    if (path.empty() || !packer.SaveToFile(path, plat::fs::NewFileAccess::OwnerOnly)) {
        *reason = "The settings file " + (path.empty() ? std::string(kFileName) : path) + " could not be written.";
        return false;
    }
    return true;
}

}  // namespace hestlersettings
