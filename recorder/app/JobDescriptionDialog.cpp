/*
 * A small dialog that edits one line of text and keeps the accepted value apart from the edit box.
 * SetDescription fills both, and accept copies the box back, so after Cancel GetDescription still
 * returns the earlier text. Both ways in pass through FitToBuffer.
 */
#include "recorder/app/JobDescriptionDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

// One place is kept for a terminator: with a size of 4, "abc" stays whole and "abcd" becomes
// "abc". Sizes count bytes of the std::string, and bufferSize must be at least 1 because the
// subtraction is unsigned.
std::string FitToBuffer(const std::string& text, size_t bufferSize) {
    return text.size() < bufferSize ? text : text.substr(0, bufferSize - 1);
}

JobDescriptionDialog::JobDescriptionDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("135");
    setWindowTitle("Job description");
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(
        "Enter a description for this job. All recorded content will be associated with this job description "
        "until the recording is stopped. All recorded media will be placed in a subfolder with this job "
        "description as the folder name.");
    label->setWordWrap(true);
    layout->addWidget(label);
    edit_ = new QLineEdit;
    edit_->setObjectName("1000");
    layout->addWidget(edit_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // accept is virtual, so this connection reaches the override below, which stores the text
    // before closing.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(420, 150);
}

void JobDescriptionDialog::SetDescription(const std::string& text) {
    description_ = FitToBuffer(text, kBufferSize);
    edit_->setText(QString::fromStdString(description_));
}

void JobDescriptionDialog::accept() {
    description_ = FitToBuffer(edit_->text().toStdString(), kBufferSize);
    QDialog::accept();
}
