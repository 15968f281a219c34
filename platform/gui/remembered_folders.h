#pragma once
#include <string>

class QWidget;

namespace plat::gui {

// Folder pickers that open where the user chose last: each purpose ("Copy",
// "ExportTo", ...) keeps the folder last chosen with it, in the user's
// store (HKEY_CURRENT_USER\Software\Tamberlo\Folder Pickers), so the next
// run starts there too. A purpose never chosen, or whose folder is gone,
// starts in the user's home folder; never in the program's working folder.

// The folder a picker of that purpose opens in.
std::string RememberedFolder(const std::string& purpose);
void RememberFolder(const std::string& purpose, const std::string& folder);
// PickFolder (message_box.h) opened in RememberedFolder(purpose); a folder
// chosen is remembered. False when cancelled.
bool PickFolderFor(QWidget* parent, const std::string& title, const std::string& purpose, std::string* chosen);

}  // namespace plat::gui
