/*
 * Lays out the progress window and turns an operation's reports into what it shows. Messages pile
 * up in a wrapping list, while the step label and the bar hold just the latest state. Object names
 * carry the control numbers, so a widget can be found by its id.
 */
#include "player/PlayerProgressDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

QListWidget* MakeStatusLineList(QWidget* owner) {
    auto* lines = new QListWidget(owner);
    lines->setObjectName("1004");
    lines->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    lines->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lines->setWordWrap(true);
    lines->setTextElideMode(Qt::ElideNone);
    // Lines wrap again to the new width when the dialog is resized.
    lines->setResizeMode(QListView::Adjust);
    return lines;
}

PlayerProgressDialog::PlayerProgressDialog(QWidget* owner) : QDialog(owner) {
    setObjectName("135");
    setWindowTitle("Progress");
    setModal(false);
    resize(651, 338);
    bar_ = new QProgressBar(this);
    bar_->setObjectName("1021");
    bar_->setRange(0, 100);
    bar_->setValue(0);
    bar_->setTextVisible(false);
    step_ = new QLabel(this);
    step_->setObjectName("1022");
    step_->setAlignment(Qt::AlignCenter);
    step_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    lines_ = MakeStatusLineList(this);
    lines_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    button_ = new QPushButton("Cancel", this);
    button_->setObjectName("1023");
    // The same result is returned under either label, so whoever handles it has to know whether
    // the operation was still running.
    connect(button_, &QPushButton::clicked, this, [this] { done(1023); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(button_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(bar_);
    layout->addWidget(step_);
    layout->addWidget(lines_, 1);
    layout->addLayout(buttons);
}

void PlayerProgressDialog::AddLine(const std::string& text) {
    lines_->addItem(QString::fromStdString(text));
    lines_->scrollToItem(lines_->item(lines_->count() - 1));
}

// Each part updates on its own: null text keeps the previous step, and a total below 1 leaves the
// bar alone, which also avoids dividing by zero. 2 of 3 gives 66.67, shown as 66. A result above
// 100 is ignored by QProgressBar, so the bar stays where it was.
void PlayerProgressDialog::Report(const char* text, int done, int total, bool finished) {
    if (text) step_->setText(QString::fromUtf8(text));
    if (total >= 1 && done >= 0) {
        bar_->setValue(static_cast<int>(static_cast<float>(done) / static_cast<float>(total) * 100.0f));
    }
    if (finished) {
        button_->setEnabled(true);
        button_->setText("OK");
    }
}
