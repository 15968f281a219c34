/*
 * Keeps one folder string per purpose under a single per-user registry key. PickFolderFor reads it
 * to choose the start folder, runs the picker and writes the choice back. Reading falls back to
 * the home folder and writing gives up silently, so a failing store does not stop a pick.
 */
#include "platform/gui/remembered_folders.h"

#include "platform/fs/fs.h"
#include "platform/gui/message_box.h"
#include "platform/registry/registry.h"

namespace plat::gui {
namespace {

constexpr const char* kKey = "Software\\Tamberlo\\Folder Pickers";

}  // namespace

std::string RememberedFolder(const std::string& purpose) {
    plat::registry::Key key;
    std::string folder;
    if (plat::registry::Key::Open(plat::registry::Root::CurrentUser, kKey, &key) == plat::registry::Result::Ok &&
        key.GetString(purpose, &folder) == plat::registry::Result::Ok && !folder.empty() &&
        plat::fs::IsDirectory(folder)) {
        return folder;
    }
    return plat::fs::HomeFolder();
}

void RememberFolder(const std::string& purpose, const std::string& folder) {
    plat::registry::Key key;
    if (folder.empty() ||
        plat::registry::Key::Create(plat::registry::Root::CurrentUser, kKey, &key) != plat::registry::Result::Ok) {
        return;
    }
    key.SetString(purpose, folder);
}

bool PickFolderFor(QWidget* parent, const std::string& title, const std::string& purpose, std::string* chosen) {
    std::string folder;
    // Cancelling returns before anything is stored, so the remembered folder and *chosen stay as
    // they were.
    if (!PickFolder(parent, title, RememberedFolder(purpose), &folder)) return false;
    RememberFolder(purpose, folder);
    *chosen = folder;
    return true;
}

}  // namespace plat::gui
