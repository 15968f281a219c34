/*
 * Runs the dialog that gets a folder path from the user, checks it and, with the user's consent,
 * creates what is missing. DoModal takes text from AskForPath and passes it to EnsureFolderExists,
 * which calls CheckOrCreateFolder once to check the text and, after a yes, a second time to
 * create. The result code steers the loop: 0 ends it with success, a negative one ends it without
 * a folder, and a positive one has been reported and reopens the picker.
 */
#include "platform/gui/controls/CPathDialog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/fmt/c_format.h"
#include "platform/gui/controls/PathPickerDialog.h"
#include "platform/gui/message_box.h"

namespace plat::gui {

namespace {

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void Report(int result, const char* path, QWidget* parent) {
    const char* format = result == 1 ? "The folder:\n\n%s\n\nis invalid. Please reenter."
                                     : "The folder:\n\n%s\n\ncan not be created. Please double check.";
    MessageBox(parent, plat::Format(format, path), "", Buttons::Ok, Icon::Warning);
}

}  // namespace

CPathDialog::CPathDialog(const char* caption, const char* title, const char* initialPath, QWidget* parent)
    : caption_(caption ? caption : ""), title_(title ? title : ""), initialPath_(initialPath ? initialPath : ""),
      parent_(parent) {}

// path_ is written only on success, so a cancelled run leaves the value of an earlier successful
// one.
int CPathDialog::DoModal() {
    ok_ = false;
    std::string start = initialPath_;
    if (start.empty()) {
        char cwd[kMaxPath];
        if (::getcwd(cwd, sizeof cwd)) start = cwd;
    }
    for (;;) {
        std::string typed;
        if (!AskForPath(start, &typed)) return -1;
        const int result = EnsureFolderExists(typed.c_str(), parent_);
        if (result == 0) {
            path_ = typed;
            ok_ = true;
            return 1;
        }
        // Declined: no folder. Invalid or not creatable (already reported):
        // the picker opens again with the text as typed.
        if (result < 0) return -1;
        start = typed;
    }
}

bool CPathDialog::AskForPath(const std::string& start, std::string* typed) const {
    // An active script answers in place of the window, under the title or, when that is empty, the
    // caption.
    if (ScriptedDialogs* script = ScriptedDialogs::Active()) {
        return script->TakeFolder(title_.empty() ? caption_ : title_, start, typed);
    }
    PathPickerDialog dialog(parent_, caption_, title_, start);
    if (dialog.exec() != QDialog::Accepted) return false;
    *typed = dialog.Path();
    return true;
}

bool CPathDialog::IsValidFolderName(const char* name) {
    if (!name || !*name) return false;
    const size_t n = std::strlen(name);
    auto edge = [](char c) { return c == '\t' || c == ' ' || c == '.'; };
    if (edge(name[0]) || edge(name[n - 1])) return false;
    for (size_t i = 0; i < n; ++i) {
        // Compared as unsigned, so bytes from 0x80 up, as in UTF-8 names, do not count as control
        // characters.
        const auto c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7F || std::strchr("\"*/:<>?\\|", c)) return false;
    }
    return true;
}

int CPathDialog::CheckOrCreateFolder(const char* path, bool checkOnly) {
    if (!path) return 1;
    const std::string text(path);
    if (text.empty() || text.size() >= kMaxPath || text[0] != '/') return 1;
    if (text == "/") return 0;
    // Every component must be a valid name; a trailing separator is not.
    std::string folder;
    size_t start = 1;
    std::string deepestExisting = "/";
    std::vector<std::string> missing;
    // The <= lets a trailing separator through as an empty name: for "/a/" start reaches 3, the
    // text's size, and the name check returns 1.
    while (start <= text.size()) {
        const size_t end = text.find('/', start);
        const std::string name = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!IsValidFolderName(name.c_str())) return 1;
        folder += "/" + name;
        // After the first missing folder the deeper ones are listed without a look at the disk, so
        // the list runs from parent to child, the order mkdir needs.
        if (missing.empty() && IsFolder(folder)) {
            deepestExisting = folder;
        } else {
            missing.push_back(folder);
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // A check alone gives 0 for a well-formed path even when folders are missing, which is why
    // EnsureFolderExists calls IsFolder itself.
    if (checkOnly || missing.empty()) return 0;
    // Adding an entry to a folder takes both write and search permission on it.
    if (::access(deepestExisting.c_str(), W_OK | X_OK) != 0) return 2;
    for (const auto& f : missing) {
        // A failed mkdir is accepted when the folder is there anyway, for instance because another
        // process made it meanwhile.
        if (::mkdir(f.c_str(), 0777) != 0 && !IsFolder(f)) return 2;
    }
    return IsFolder(text) ? 0 : 2;
}

int CPathDialog::AppendPathComponent(std::string* path, const char* name) {
    if (!path || path->empty()) return 1;
    if (!name) return 0;
    if (path->back() != '/') *path += '/';
    *path += name;
    return 0;
}

int CPathDialog::EnsureFolderExists(const char* path, QWidget* parent) {
    int result = CheckOrCreateFolder(path, true);
    if (result != 0) {
        Report(result, path ? path : "", parent);
        return result;
    }
    // path cannot be null here, since the check above returns 1 for null.
    if (IsFolder(path)) return 0;
    const int answer = MessageBox(
        parent, plat::Format("The folder:\n\n%s\n\ndoes not exist. Do you want the folder to be created?", path), "",
        Buttons::YesNo, Icon::Question);
    if (answer != kIdYes) return -1;
    result = CheckOrCreateFolder(path, false);
    if (result != 0) Report(result, path, parent);
    return result;
}

}  // namespace plat::gui
