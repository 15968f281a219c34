#pragma once
#include <QDialog>

class QLabel;
class QLineEdit;
namespace player {
class ChxAnnotation;
}

// "Annotation Details" (dialog 144): the annotation's time (static 1041),
// its speaker (edit 1005) and its text (edit 1006), OK (1) and Cancel (2).
// OK writes a changed speaker or text into the annotation, in memory only,
// and ends with 1; without an annotation OK does nothing and the dialog
// stays open. Cancel ends with 2.
class AnnotationDetailsDialog : public QDialog {
public:
    AnnotationDetailsDialog(QWidget* parent, player::ChxAnnotation* annotation);

    QLineEdit* SpeakerEdit() const { return speaker_; }
    QLineEdit* TextEdit() const { return text_; }
    void Ok();

private:
    player::ChxAnnotation* annotation_;
    QLabel* time_;
    QLineEdit* speaker_;
    QLineEdit* text_;
};
