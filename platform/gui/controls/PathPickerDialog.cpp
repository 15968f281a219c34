/*
 * Builds a folder tree above a status line and a path box, and keeps them in step through Qt
 * signals. A tree selection runs FolderSelected, which writes the path into the label and the box;
 * a change in the box runs TextChanged, which switches OK. accept copies the box into path_, which
 * the caller reads after exec returns.
 */
#include "platform/gui/controls/PathPickerDialog.h"

#include <QDialogButtonBox>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace plat::gui {

PathPickerDialog::PathPickerDialog(QWidget* parent, const std::string& caption, const std::string& title,
                                   const std::string& start)
    : QDialog(parent),
      model_(new QFileSystemModel(this)),
      folders_(new QTreeView(this)),
      status_(new QLabel(this)),
      edit_(new QLineEdit(this)),
      ok_(nullptr) {
    setWindowTitle(QString::fromStdString(caption.empty() ? title : caption));
    auto* layout = new QVBoxLayout(this);
    if (!title.empty()) layout->addWidget(new QLabel(QString::fromStdString(title), this));

    model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    model_->setReadOnly(true);
    model_->setRootPath("/");
    folders_->setObjectName("folders");
    folders_->setModel(model_);
    // Only the name column stays visible.
    for (int column = 1; column < model_->columnCount(); ++column) folders_->hideColumn(column);
    folders_->header()->hide();
    layout->addWidget(folders_);

    status_->setObjectName("status");
    edit_->setObjectName("path");
    layout->addWidget(status_);
    layout->addWidget(edit_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &PathPickerDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &PathPickerDialog::reject);
    connect(folders_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &PathPickerDialog::FolderSelected);
    connect(edit_, &QLineEdit::textChanged, this, &PathPickerDialog::TextChanged);

    const QString startPath = QString::fromStdString(start);
    const QModelIndex at = model_->index(startPath);
    // A start path that the model cannot find leaves the tree without a selection. Selecting comes
    // before the box is filled, because FolderSelected would otherwise overwrite the start text
    // with the model's path.
    if (at.isValid()) {
        folders_->setCurrentIndex(at);
        folders_->scrollTo(at);
    }
    // The start is offered as typed, also when it does not exist.
    edit_->setText(startPath);
    // Called directly because setText sends no signal when the text is unchanged; an empty start
    // would otherwise leave OK enabled.
    TextChanged();
    resize(420, 480);
}

void PathPickerDialog::FolderSelected() {
    const QString path = model_->filePath(folders_->currentIndex());
    status_->setText(path);
    edit_->setText(path);
    TextChanged();
}

void PathPickerDialog::TextChanged() { ok_->setEnabled(!edit_->text().isEmpty()); }

void PathPickerDialog::accept() {
    // An empty box keeps the dialog open, whichever way accept was reached.
    if (edit_->text().isEmpty()) return;
    path_ = edit_->text().toStdString();
    QDialog::accept();
}

}  // namespace plat::gui
