/*
 * Gets an answer to a modal question or folder choice and returns it in the program's own numbers.
 * An active ScriptedDialogs is asked first, then the ending flag is checked, and only when neither
 * applies does Qt put up a window. BeginEnding sets that flag for good, installs a filter for
 * dialogs shown later and rejects those already visible. The script pointer and the flag are plain
 * globals without a lock, so all of this belongs on the GUI thread.
 */
#include "platform/gui/message_box.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>

#include "platform/diag/diagnostics.h"

#include "platform/fs/fs.h"

namespace plat::gui {
namespace {

// The innermost live ScriptedDialogs, or null. Each object keeps the one it replaced in previous_,
// so they form a stack.
ScriptedDialogs* g_active = nullptr;
bool g_ending = false;

int FirstButton(Buttons buttons) {
    return buttons == Buttons::Ok || buttons == Buttons::OkCancel ? kIdOk : kIdYes;
}

// The answer must be one of the box's own buttons: kIdCancel fits OkCancel but not YesNo, and 0
// fits none.
bool HasButton(Buttons buttons, int answer) {
    switch (buttons) {
        case Buttons::Ok: return answer == kIdOk;
        case Buttons::OkCancel: return answer == kIdOk || answer == kIdCancel;
        case Buttons::YesNo: return answer == kIdYes || answer == kIdNo;
        case Buttons::YesNoCancel: return answer == kIdYes || answer == kIdNo || answer == kIdCancel;
    }
    return false;
}

QMessageBox::StandardButton StandardButtonOf(int answer) {
    switch (answer) {
        case kIdOk: return QMessageBox::Ok;
        case kIdCancel: return QMessageBox::Cancel;
        case kIdYes: return QMessageBox::Yes;
        case kIdNo: return QMessageBox::No;
        default: return QMessageBox::NoButton;
    }
}

// What closing the box answers.
int ClosingAnswer(Buttons buttons) {
    return buttons == Buttons::Ok ? kIdOk : buttons == Buttons::YesNo ? kIdNo : kIdCancel;
}

void LogUnanswered(const std::string& caption, const std::string& text) {
    plat::diag::Report("not asked, the program is ending: " + (caption.empty() ? std::string() : caption + ": ") +
                       text);
}

// Rejects a dialog (once its own event loop runs), saying what it asked.
void RejectDialog(QDialog* dialog) {
    // Only a message box has its text read; other dialogs, and boxes without text, are logged as
    // "(a dialog)" after their window title.
    std::string text;
    if (auto* box = qobject_cast<QMessageBox*>(dialog)) text = box->text().toStdString();
    LogUnanswered(dialog->windowTitle().toStdString(), text.empty() ? "(a dialog)" : text);
    QPointer<QDialog> guarded(dialog);
    // Queued because the Show event reaches the filter before exec() enters its loop, too early
    // for reject() to end that loop. By the time the call runs the dialog may be gone or already
    // closed, hence both checks.
    QMetaObject::invokeMethod(
        dialog, [guarded] {
            if (guarded && guarded->isVisible()) guarded->reject();
        },
        Qt::QueuedConnection);
}

// Rejects every dialog shown once the program is ending.
class DialogRejecter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        // isWindow() leaves out dialogs embedded in another widget. Returning false lets the Show
        // event go on to the dialog as usual.
        if (event->type() == QEvent::Show)
            if (auto* dialog = qobject_cast<QDialog*>(watched); dialog && dialog->isWindow()) RejectDialog(dialog);
        return false;
    }
};

}  // namespace

void BeginEnding() {
    // A second call must not install a second filter, which would log every later dialog twice.
    // The flag is set before the application check, so MessageBox stops asking even when no
    // application object exists.
    if (g_ending) return;
    g_ending = true;
    if (!QApplication::instance()) return;
    // Owned by the application: it lives as long as anything can be shown.
    QApplication::instance()->installEventFilter(new DialogRejecter(QApplication::instance()));
    // The filter sees only Show events from here on, so dialogs already on screen need this pass
    // of their own.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isVisible()) RejectDialog(dialog);
}

bool Ending() { return g_ending; }

// A default the box lacks falls back to the first button: YesNo with 0 gives kIdYes, OkCancel with
// kIdNo gives kIdOk, while YesNo with kIdNo keeps kIdNo.
int DefaultAnswer(Buttons buttons, int defaultAnswer) {
    return HasButton(buttons, defaultAnswer) ? defaultAnswer : FirstButton(buttons);
}

// Nested objects must end in reverse order of creation, since the destructor puts back the pointer
// saved here.
ScriptedDialogs::ScriptedDialogs() : previous_(g_active) { g_active = this; }
ScriptedDialogs::~ScriptedDialogs() { g_active = previous_; }
ScriptedDialogs* ScriptedDialogs::Active() { return g_active; }

// The question is recorded with its resolved default before an answer is looked for, so Messages()
// lists unanswered boxes too. A queued answer is returned as it stands, without a check against
// the box's buttons.
int ScriptedDialogs::Take(const std::string& text, const std::string& caption, Buttons buttons, int defaultAnswer) {
    defaultAnswer = DefaultAnswer(buttons, defaultAnswer);
    shown_.push_back({text, caption, buttons, defaultAnswer});
    if (answers_.empty()) return defaultAnswer;
    const int answer = answers_.front();
    answers_.pop_front();
    return answer;
}

// An empty queue and a queued nullopt both cancel, but the nullopt is used up. On a cancel, chosen
// is left untouched.
bool ScriptedDialogs::TakeFolder(const std::string& title, const std::string& start, std::string* chosen) {
    folderTitles_.push_back(title);
    folderStarts_.push_back(start);
    if (folders_.empty()) return false;
    std::optional<std::string> folder = std::move(folders_.front());
    folders_.pop_front();
    if (!folder) return false;
    *chosen = *folder;
    return true;
}

// Works as TakeFolder does, with a queue of its own, so file and folder answers can be queued in
// any order relative to each other.
bool ScriptedDialogs::TakeFile(const std::string& picker, ChosenFile* chosen) {
    filePickers_.push_back(picker);
    if (files_.empty()) return false;
    std::optional<ChosenFile> file = std::move(files_.front());
    files_.pop_front();
    if (!file) return false;
    *chosen = *file;
    return true;
}

int MessageBox(QWidget* parent, const std::string& text, const std::string& caption, Buttons buttons,
               Icon icon, int defaultAnswer) {
    const int enter = DefaultAnswer(buttons, defaultAnswer);
    // Asked before the ending flag, so a scripted box still takes its queued answer, and logs
    // nothing, while the program is ending.
    if (ScriptedDialogs* script = ScriptedDialogs::Active()) return script->Take(text, caption, buttons, enter);
    if (g_ending) {
        LogUnanswered(caption, text);
        return ClosingAnswer(buttons);
    }

    QMessageBox box(parent);
    box.setText(QString::fromStdString(text));
    box.setWindowTitle(caption.empty() ? QCoreApplication::applicationName() : QString::fromStdString(caption));
    switch (icon) {
        case Icon::None: box.setIcon(QMessageBox::NoIcon); break;
        case Icon::Information: box.setIcon(QMessageBox::Information); break;
        case Icon::Warning: box.setIcon(QMessageBox::Warning); break;
        case Icon::Error: box.setIcon(QMessageBox::Critical); break;
        case Icon::Question: box.setIcon(QMessageBox::Question); break;
    }
    QMessageBox::StandardButtons standard;
    switch (buttons) {
        case Buttons::Ok: standard = QMessageBox::Ok; break;
        case Buttons::OkCancel: standard = QMessageBox::Ok | QMessageBox::Cancel; break;
        case Buttons::YesNo: standard = QMessageBox::Yes | QMessageBox::No; break;
        case Buttons::YesNoCancel: standard = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel; break;
    }
    box.setStandardButtons(standard);
    // enter has been through DefaultAnswer, so it names a button this box really has.
    box.setDefaultButton(StandardButtonOf(enter));
    switch (box.exec()) {
        case QMessageBox::Ok: return kIdOk;
        case QMessageBox::Yes: return kIdYes;
        case QMessageBox::No: return kIdNo;
        case QMessageBox::Cancel: return kIdCancel;
        default: return buttons == Buttons::YesNo ? kIdNo : kIdCancel;
    }
}

bool PickFolder(QWidget* parent, const std::string& title, const std::string& start, std::string* chosen) {
    // Worked out before the script is asked, so FolderStarts() records the folder the real picker
    // would open in, fallback included.
    const std::string opensIn = !start.empty() && plat::fs::IsDirectory(start) ? start : plat::fs::HomeFolder();
    if (ScriptedDialogs* script = ScriptedDialogs::Active()) return script->TakeFolder(title, opensIn, chosen);
    if (g_ending) return false;
    const QString folder = QFileDialog::getExistingDirectory(parent, QString::fromStdString(title),
                                                             QString::fromStdString(opensIn));
    // Qt returns an empty string when the user cancels.
    if (folder.isEmpty()) return false;
    *chosen = folder.toStdString();
    return true;
}

}  // namespace plat::gui
