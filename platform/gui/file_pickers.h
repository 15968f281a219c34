#pragma once
#include <string>
#include <vector>

class QWidget;

namespace plat::gui {

// One filter of a file picker: "Text" and "*.txt".
struct FileFilter {
    std::string name;
    std::string pattern;
};

// The picker's filters as Qt shows them: "Text (*.txt);;HTML (*.html)".
std::string JoinFilters(const std::vector<FileFilter>& filters);

// Lets the user name a file to write (PickSaveFile) or choose an existing
// one (PickOpenFile). The chosen path is given as typed: no extension is
// added, so the caller decides by the filter. filterIndex gets the 1-based
// filter the user had chosen (two filters may share a pattern). False when
// cancelled. Scripted by ScriptedDialogs (message_box.h).
bool PickSaveFile(QWidget* parent, const std::string& title, const std::vector<FileFilter>& filters,
                  int initialFilter, std::string* chosen, int* filterIndex);
bool PickOpenFile(QWidget* parent, const std::string& title, const std::vector<FileFilter>& filters,
                  int initialFilter, std::string* chosen, int* filterIndex);

}  // namespace plat::gui
