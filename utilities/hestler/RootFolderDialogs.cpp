/*
 * Lets the user see and change the root data folder through two dialogs that each keep the path in
 * folder_ for the caller to read once finished. The settings dialog shows the path read-only and
 * opens the selection dialog to replace it. In the selection dialog the button, Escape and Enter
 * take different paths to the same Accepted result, and Cancel alone reports Rejected.
 */
#include "utilities/hestler/RootFolderDialogs.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/gui/controls/CPathDialog.h"
#include "platform/gui/message_box.h"
#include "utilities/hestler/HestlerSettings.h"

namespace {

QPushButton* AddButton(QHBoxLayout* row, const char* id, const char* text) {
    auto* button = new QPushButton(text);
    button->setObjectName(id);
    // QDialog makes its push buttons auto-default, and a focused one would then be clicked by
    // Enter. Switched off, Enter goes on to the dialog's own handling.
    button->setAutoDefault(false);
    row->addWidget(button);
    return button;
}

}  // namespace

std::string DefaultFolderQuestion(const std::string& defaultFolder) {
    return "No folder for the recordings has been chosen yet. This is typically a one-time choice.\n\nUse the "
           "default folder \"" + defaultFolder + "\"?";
}

SelectRootFolderDialog::SelectRootFolderDialog(const std::string& folder, QWidget* parent)
    : QDialog(parent), folder_(folder) {
    setObjectName("129");
    setWindowTitle("Select Root Data Folder");
    edit_ = new QLineEdit(QString::fromStdString(folder));
    edit_->setObjectName("1000");
    edit_->setMinimumWidth(380);
    auto* browse = new QPushButton("Browse");
    browse->setObjectName("1013");
    browse->setAutoDefault(false);
    auto* pick = new QHBoxLayout;
    pick->addWidget(edit_);
    pick->addWidget(browse);
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* ok = AddButton(row, "2", "OK");
    auto* cancel = AddButton(row, "1014", "Cancel");
    connect(browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
    // OK goes through reject() on purpose: the override checks for an empty folder and still ends
    // with Accepted.
    connect(ok, &QPushButton::clicked, this, [this] { reject(); });
    connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("The folder that holds the recorded jobs:"));
    layout->addLayout(pick);
    layout->addLayout(row);
}

void SelectRootFolderDialog::OnBrowse() {
    plat::gui::CPathDialog picker("", "", edit_->text().toStdString().c_str(), this);
    // Any result but 1 leaves both the edit and folder_ as they were.
    if (picker.DoModal() != 1) return;
    folder_ = picker.GetPathName();
    edit_->setText(QString::fromStdString(folder_));
}

// QDialog also calls this when the window is closed from its title bar. Answering No to the
// question returns without ending the dialog, so the user can still type a folder.
void SelectRootFolderDialog::reject() {
    folder_ = edit_->text().toStdString();
    if (folder_.empty()) {
        const std::string fallback = hestlersettings::DefaultRootFolder();
        if (plat::gui::MessageBox(this, DefaultFolderQuestion(fallback), "", plat::gui::Buttons::YesNo,
                                  plat::gui::Icon::Question) != plat::gui::kIdYes) {
            return;
        }
        folder_ = fallback;
    }
    // The base accept() is called because this class's own would read the edit again and replace
    // the default folder with the empty text.
    QDialog::accept();
}

void SelectRootFolderDialog::accept() {
    folder_ = edit_->text().toStdString();
    QDialog::accept();
}

// Enter is caught before QDialog looks for a default button to click. Other keys go to the base
// class, which turns Escape into reject().
void SelectRootFolderDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Calls done() directly, since this class's reject() would end with Accepted.
void SelectRootFolderDialog::OnCancel() { QDialog::done(QDialog::Rejected); }

SettingsDialog::SettingsDialog(const std::string& folder, QWidget* parent) : QDialog(parent), folder_(folder) {
    setObjectName("137");
    setWindowTitle("Settings");
    edit_ = new QLineEdit(QString::fromStdString(folder));
    edit_->setObjectName("1000");
    edit_->setReadOnly(true);
    edit_->setMinimumWidth(380);
    auto* change = new QPushButton("Change");
    change->setObjectName("1012");
    change->setAutoDefault(false);
    auto* pick = new QHBoxLayout;
    pick->addWidget(edit_);
    pick->addWidget(change);
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* ok = AddButton(row, "1", "OK");
    // Enter in this dialog therefore clicks OK, undoing for this one button what AddButton
    // switched off.
    ok->setDefault(true);
    auto* cancel = AddButton(row, "2", "Cancel");
    connect(change, &QPushButton::clicked, this, [this] { OnChange(); });
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Root data folder:"));
    layout->addLayout(pick);
    layout->addLayout(row);
}

// Opens the selection dialog without blocking, starting from an empty edit rather than the current
// path. The result arrives through finished, where the folder must be read, because the dialog
// deletes itself after closing. An empty path accepted with Enter is taken over too.
void SettingsDialog::OnChange() {
    auto* choose = new SelectRootFolderDialog("", this);
    choose->setAttribute(Qt::WA_DeleteOnClose);
    connect(choose, &QDialog::finished, this, [this, choose](int result) {
        if (result != QDialog::Accepted) return;
        folder_ = choose->Folder();
        edit_->setText(QString::fromStdString(folder_));
    });
    choose->open();
}
