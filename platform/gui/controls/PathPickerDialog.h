#pragma once
#include <QDialog>
#include <string>

class QFileSystemModel;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;

namespace plat::gui {

// A folder browser with a box for typing a path. Choosing a folder in the
// tree puts its path into the box; the box's text, typed or chosen, is the
// answer, so a folder that does not exist yet can be named. OK is enabled
// only while the box is not empty.
class PathPickerDialog : public QDialog {
public:
    PathPickerDialog(QWidget* parent, const std::string& caption, const std::string& title,
                     const std::string& start);

    // The box's text when the dialog was accepted.
    std::string Path() const { return path_; }

protected:
    void accept() override;

private:
    void FolderSelected();
    void TextChanged();

    QFileSystemModel* model_;
    QTreeView* folders_;
    QLabel* status_;
    QLineEdit* edit_;
    QPushButton* ok_;
    std::string path_;
};

}  // namespace plat::gui
