#pragma once
#include <QDialog>
#include <string>

class QKeyEvent;
class QLineEdit;

// 129 "Select Root Data Folder": the folder that holds one folder per job.
// Its "OK" button stands where Cancel usually does, so Escape acts as OK:
// an empty folder then asks whether to take the default. Enter takes the
// edit as it is, empty or not; "Cancel" (1014) ends without a folder.
class SelectRootFolderDialog : public QDialog {
public:
    SelectRootFolderDialog(const std::string& folder, QWidget* parent);
    const std::string& Folder() const { return folder_; }

    void OnBrowse();
    // The "OK" button and Escape.
    void reject() override;
    // Enter.
    void accept() override;
    void OnCancel();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLineEdit* edit_;
    std::string folder_;
};

// 137 "Settings": shows the root data folder; "Change" (1012) chooses
// another through SelectRootFolderDialog.
class SettingsDialog : public QDialog {
public:
    SettingsDialog(const std::string& folder, QWidget* parent);
    const std::string& Folder() const { return folder_; }
    void OnChange();

private:
    QLineEdit* edit_;
    std::string folder_;
};

// The question asked when no root data folder is set.
std::string DefaultFolderQuestion(const std::string& defaultFolder);
