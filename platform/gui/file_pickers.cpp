/*
 * Asks the user for a file to save or open, through Qt's file dialog or, when a script is active,
 * from the script's prepared answers. Both public functions go through one helper and differ in a
 * single flag. The same filter texts serve the dialog and the string a script sees.
 */
#include "platform/gui/file_pickers.h"

#include <QFileDialog>
#include <QStringList>

#include "platform/gui/message_box.h"

namespace plat::gui {
namespace {

QStringList NameFilters(const std::vector<FileFilter>& filters) {
    QStringList list;
    for (const FileFilter& f : filters) list << QString::fromStdString(f.name + " (" + f.pattern + ")");
    return list;
}

// Returns false without touching chosen or filterIndex, so a caller's earlier values survive a
// cancel.
bool Pick(QWidget* parent, bool save, const std::string& title, const std::vector<FileFilter>& filters,
          int initialFilter, std::string* chosen, int* filterIndex) {
    if (ScriptedDialogs* script = ScriptedDialogs::Active()) {
        ScriptedDialogs::ChosenFile file;
        // The script receives the title and the joined filters as one text, such as "Save|Text
        // (*.txt)".
        if (!script->TakeFile(title + "|" + JoinFilters(filters), &file)) return false;
        *chosen = file.path;
        *filterIndex = file.filter;
        return true;
    }
    if (Ending()) return false;
    QFileDialog dialog(parent, QString::fromStdString(title));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // AnyFile accepts a name that does not exist yet; ExistingFile insists on one that does.
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    const QStringList names = NameFilters(filters);
    dialog.setNameFilters(names);
    // initialFilter counts from 1, so 2 selects names[1]; a number out of range leaves the
    // dialog's own choice.
    if (initialFilter >= 1 && initialFilter <= names.size()) dialog.selectNameFilter(names[initialFilter - 1]);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    *chosen = dialog.selectedFiles().front().toStdString();
    // Looked up by its full text, so filters sharing a pattern are told apart by name. An unknown
    // text gives -1 and is reported as filter 1.
    const int index = static_cast<int>(names.indexOf(dialog.selectedNameFilter()));
    *filterIndex = index >= 0 ? index + 1 : 1;
    return true;
}

}  // namespace

std::string JoinFilters(const std::vector<FileFilter>& filters) {
    return NameFilters(filters).join(QStringLiteral(";;")).toStdString();
}

bool PickSaveFile(QWidget* parent, const std::string& title, const std::vector<FileFilter>& filters,
                  int initialFilter, std::string* chosen, int* filterIndex) {
    return Pick(parent, true, title, filters, initialFilter, chosen, filterIndex);
}

bool PickOpenFile(QWidget* parent, const std::string& title, const std::vector<FileFilter>& filters,
                  int initialFilter, std::string* chosen, int* filterIndex) {
    return Pick(parent, false, title, filters, initialFilter, chosen, filterIndex);
}

}  // namespace plat::gui
