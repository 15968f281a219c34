#pragma once
#include <QDialog>
#include <string>

class QLineEdit;

// "Dassiel Options" (dialog 136): the root folder in an edit box (1002),
// typed or chosen with "Browse" (1001) in the folder picker, which makes a
// missing folder once the user agrees; kept in a buffer of 1024 characters.
class DassielOptionsDialog : public QDialog {
public:
    explicit DassielOptionsDialog(QWidget* parent = nullptr);

    void SetRootFolder(const std::string& folder);
    std::string GetRootFolder() const { return rootFolder_; }
    void accept() override;
    // The Browse button: on a chosen folder, puts it into the buffer and the
    // edit box.
    void OnBrowse();

private:
    QLineEdit* edit_;
    std::string rootFolder_;
};
