/*
 * Shows one annotation in a small form and writes the edits back into it when OK is pressed. The
 * constructor copies time, speaker and text into the widgets, and Ok() copies the last two back,
 * so nothing typed reaches the annotation before then. The dialog holds the caller's pointer
 * throughout, so the annotation has to outlive it. Saving is left to the caller, which goes by the
 * result of exec().
 */
#include "player/AnnotationDetailsDialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "CommonLibrary/audioVideo/annotations/ChxAnnotation.h"

AnnotationDetailsDialog::AnnotationDetailsDialog(QWidget* parent, player::ChxAnnotation* annotation)
    : QDialog(parent), annotation_(annotation) {
    setObjectName(QStringLiteral("144"));
    setWindowTitle(QStringLiteral("Annotation Details"));
    time_ = new QLabel(this);
    time_->setObjectName(QStringLiteral("1041"));
    // Plain text keeps QLabel from guessing that a string with markup characters is rich text.
    time_->setTextFormat(Qt::PlainText);
    speaker_ = new QLineEdit(this);
    speaker_->setObjectName(QStringLiteral("1005"));
    text_ = new QLineEdit(this);
    text_->setObjectName(QStringLiteral("1006"));
    text_->setMinimumWidth(320);
    if (annotation_) {
        time_->setText(QString::fromStdString(annotation_->displaytime));
        speaker_->setText(QString::fromStdString(annotation_->labeldata));
        text_->setText(QString::fromStdString(annotation_->event));
    }

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("2"));
    connect(ok, &QPushButton::clicked, this, [this] { Ok(); });
    // Escape goes through QDialog's own reject and ends with 0 instead of 2, so callers should
    // test for 1.
    connect(cancel, &QPushButton::clicked, this, [this] { done(2); });

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Time:"), time_);
    form->addRow(QStringLiteral("Speaker:"), speaker_);
    form->addRow(QStringLiteral("Annotation:"), text_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
}

void AnnotationDetailsDialog::Ok() {
    if (!annotation_) return;
    const std::string speaker = speaker_->text().toStdString(), text = text_->text().toStdString();
    if (speaker != annotation_->labeldata) annotation_->labeldata = speaker;
    if (text != annotation_->event) annotation_->event = text;
    done(1);
}
