#include "recorder/app/AnnotateDialog.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>

AnnotateDialog::AnnotateDialog(CMainFrmVantor*, QWidget* parent) : QWidget(parent) {
    setObjectName("137");
    // 409 by 26 dialog units of the strip's template.
    setFixedSize(614, 42);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    speaker_ = new QLineEdit;
    speaker_->setObjectName("1004");
    speaker_->setPlaceholderText("Speaker");
    event_ = new QPlainTextEdit;
    event_->setObjectName("1003");
    event_->setPlaceholderText("Event");
    layout->addWidget(speaker_, 1);
    layout->addWidget(event_, 3);
}

bool AnnotateDialog::HandleKeyMessage(const plat::gui::KeyMessage& message) {
    seenKeys_.push_back(message);
    return false;
}

void AnnotateDialog::FocusSpeakerField() { speaker_->setFocus(); }
