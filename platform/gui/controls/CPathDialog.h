#pragma once
#include <string>

class QWidget;

namespace plat::gui {

// The folder picker for an export folder, and static helpers that check and
// create absolute POSIX folder paths. A typed folder that does not exist is
// created only after the user agreed, and only below a folder the user may
// write.
class CPathDialog {
public:
    CPathDialog(const char* caption, const char* title, const char* initialPath, QWidget* parent);

    // Opens the picker, where a path can be chosen or typed. On OK the
    // typed folder goes through EnsureFolderExists: 1 once it exists (asked
    // and created when missing); -1 when cancelled or creating was declined.
    // An invalid or uncreatable path is reported and the picker opens again.
    int DoModal();
    std::string GetPathName() const { return path_; }

    // 0 when the folder exists or was created; -1 when the user declined to
    // create it; 1 for an invalid path; 2 when it cannot be created. Asks and
    // reports through message boxes (parent may be null).
    static int EnsureFolderExists(const char* path, QWidget* parent = nullptr);
    // 0, 1 (invalid) or 2 (missing, or not creatable). Without checkOnly the
    // missing folders are created, when the deepest existing one is writable.
    static int CheckOrCreateFolder(const char* path, bool checkOnly);
    // False for an empty name, one starting or ending with a tab, blank or
    // point, and one holding a control character or any of " * / : < > ? \ |.
    static bool IsValidFolderName(const char* name);
    // Appends a component ("/" + name, or name alone after the root); 1 when
    // path is null or empty, 0 otherwise (also, unchanged, for a null name).
    static int AppendPathComponent(std::string* path, const char* name);

    static constexpr size_t kMaxPath = 4096;

private:
    bool AskForPath(const std::string& start, std::string* typed) const;

    std::string caption_;
    std::string title_;
    std::string initialPath_;
    QWidget* parent_;
    std::string path_;
    bool ok_ = false;
};

}  // namespace plat::gui
