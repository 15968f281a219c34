#pragma once
#include <QDialog>
#include <string>

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;

// A list of status lines (the progress and the recovery dialogs) that shows
// every line whole: a long one wraps at its spaces instead of running
// behind a horizontal scroll bar, where a path or an instruction is missed.
QListWidget* MakeStatusLineList(QWidget* owner);

// "Progress" (dialog 135), modeless: the bar (1021), the current step
// (1022), one line per status message (list 1004, the newest in view) and
// the button (1023), "Cancel" while the operation runs and "OK" once it is
// over; the button ends the dialog with 1023. GUI thread only: workers
// reach it through the main window's report callbacks, which post.
class PlayerProgressDialog : public QDialog {
public:
    explicit PlayerProgressDialog(QWidget* owner);

    // Adds a line to the list and scrolls to it.
    void AddLine(const std::string& text);
    // A given text goes to the step line; the bar shows done / total
    // (truncated percent) when total >= 1 and done >= 0; finished turns
    // the button into an enabled "OK".
    void Report(const char* text, int done, int total, bool finished);

    QListWidget* Lines() const { return lines_; }
    QProgressBar* Bar() const { return bar_; }
    QLabel* Step() const { return step_; }
    QPushButton* Button() const { return button_; }

private:
    QProgressBar* bar_;
    QLabel* step_;
    QListWidget* lines_;
    QPushButton* button_;
};
