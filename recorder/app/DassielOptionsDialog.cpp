/*
 * Lets the user type or browse for the root folder and hands it back through rootFolder_.
 * SetRootFolder fills both the buffer and the edit box, and is meant to run before the dialog is
 * shown. Browse goes through the same method, while typed text reaches the buffer only in accept.
 */
#include "recorder/app/DassielOptionsDialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/gui/controls/CPathDialog.h"
#include "recorder/app/JobDescriptionDialog.h"

DassielOptionsDialog::DassielOptionsDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("136");
    setWindowTitle("Dassiel Options");
    auto* layout = new QVBoxLayout(this);
    for (const char* text :
         {"The root folder specifies where all recordings will be stored. Each time a job is created or appended "
          "to, the job description will be the name of a subfolder within the root folder.",
          "Click browse to select a folder using the windows file explorer, or you can type the folder path "
          "directly in the field below."}) {
        auto* label = new QLabel(text);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    auto* row = new QHBoxLayout;
    edit_ = new QLineEdit;
    edit_->setObjectName("1002");
    auto* browse = new QPushButton("Browse");
    browse->setObjectName("1001");
    connect(browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
    row->addWidget(edit_);
    row->addWidget(browse);
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // accept is virtual, so this connection runs the override below, which stores the typed text
    // before the dialog closes.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(460, 190);
}

void DassielOptionsDialog::SetRootFolder(const std::string& folder) {
    rootFolder_ = FitToBuffer(folder, JobDescriptionDialog::kBufferSize);
    // The box shows the fitted text and not the argument, so what the user sees is what is kept.
    edit_->setText(QString::fromStdString(rootFolder_));
}

void DassielOptionsDialog::accept() {
    // Cancel skips this step and typed text is dropped. A folder picked with Browse is in
    // rootFolder_ already, so the caller must go by the dialog's result before using
    // GetRootFolder.
    rootFolder_ = FitToBuffer(edit_->text().toStdString(), JobDescriptionDialog::kBufferSize);
    QDialog::accept();
}

void DassielOptionsDialog::OnBrowse() {
    // A root folder that does not exist yet is made once the user agrees.
    plat::gui::CPathDialog picker("Root folder", "Choose the folder where all recordings will be stored.",
                                  rootFolder_.c_str(), this);
    // Any result other than 1 leaves the buffer and the edit box as they were.
    if (picker.DoModal() != 1) return;
    SetRootFolder(picker.GetPathName());
}
