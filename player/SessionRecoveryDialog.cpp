/*
 * Looks for working directories left by an interrupted seal or unseal and offers the action that
 * fits what is found. Examine gathers one Finding for each folder on the worker, ShowFindings
 * turns them into lines and enables at most one button, and Act runs that button's action on the
 * worker and reports how it went. subject_ joins the last two: it names the single folder the
 * action applies to. Lines from the recovery functions arrive as posted messages, so the worker
 * never touches the list itself.
 */
#include "player/SessionRecoveryDialog.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "player/PlayerProgressDialog.h"
#include "platform/gui/message_box.h"
#include "platform/messages/message_target.h"
#include "sealing/KelVorakSealingSession.h"

namespace {

QString Text(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QPushButton* Button(QWidget* parent, int id, const char* text, bool enabled) {
    auto* button = new QPushButton(text, parent);
    // The id is stored as the object name. The click handler turns it back into a number, and Act
    // finds the button by it.
    button->setObjectName(QString::number(id));
    button->setEnabled(enabled);
    // Keeps a button from becoming the one that Enter presses merely by having focus; these
    // actions should be chosen on purpose.
    button->setAutoDefault(false);
    return button;
}

// Where the recovery functions' lines go: the dialog's target, by id, so a
// line that arrives after the dialog has gone is dropped.
struct LineSink {
    plat::msg::TargetId target = plat::msg::kNoTarget;
};

using Session = KelVorakSealingSession;

}  // namespace

// What the worker learned about one folder, passed to the dialog as plain data. A valid flag means
// something only when the matching file flag is set; otherwise it stays false because nothing was
// read.
struct SessionRecoveryDialog::Finding {
    std::string folder;
    bool workingDirectory = false, sealingFile = false, unsealingFile = false;
    bool sealingValid = false, unsealingValid = false;
    std::vector<std::string> setAside;
    std::string notAFolder;  // what stands under the working directory's name, when no folder
};

SessionRecoveryDialog::SessionRecoveryDialog(QWidget* owner, std::vector<std::string> recordingsFolders)
    : QDialog(owner), folders_(std::move(recordingsFolders)) {
    setObjectName("136");
    setWindowTitle("Session Recovery");
    setModal(true);
    lines_ = MakeStatusLineList(this);
    recoverSealing_ = Button(this, 1024, "Recover Sealing Session", false);
    recoverUnsealing_ = Button(this, 1026, "Recover Unsealing Session", false);
    remove_ = Button(this, 1025, "Remove Working Directory", false);
    setAside_ = Button(this, kSetAsideId, "Set Aside", false);
    // Kept out of sight until ShowFindings or a failed removal makes it a sensible choice.
    setAside_->setVisible(false);
    cancel_ = Button(this, 2, "Cancel", true);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {recoverSealing_, recoverUnsealing_, remove_, setAside_}) buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lines_, 1);
    layout->addLayout(buttons);
    resize(677, 328);

    // Receives what ReportRecoveryStatus posts. A payload that does not hold a string is ignored.
    target_.On(kRecoveryLine, [this](plat::msg::WParam, plat::msg::LParam, plat::msg::Payload& p) {
        if (auto* line = p.As<std::string>()) AddLine(*line);
        return intptr_t{1};
    });
    for (QPushButton* b : {recoverSealing_, recoverUnsealing_, remove_, setAside_}) {
        connect(b, &QPushButton::clicked, this, [this, b] { Act(b->objectName().toInt()); });
    }
    connect(cancel_, &QPushButton::clicked, this, [this] {
        // An action under way finishes first: its outcome is the day's.
        if (!Working()) done(2);
    });
    // Comes last because it may add a line at once, when there are no folders, and so needs the
    // list to exist.
    Examine();
}

// The worker's callbacks capture this dialog, so they must be finished with before it is
// destroyed.
SessionRecoveryDialog::~SessionRecoveryDialog() { worker_.Stop(); }

// Escape and the window's close button arrive here, and have to wait for a running action just as
// Cancel does.
void SessionRecoveryDialog::reject() {
    if (!Working()) done(2);
}

// Called by the recovery functions with the LineSink that Act passed as context. The text is
// copied into a string of its own, since the message is handled later, when the caller's buffer
// may be gone.
void SessionRecoveryDialog::ReportRecoveryStatus(void* context, const char* text) {
    const auto* sink = static_cast<const LineSink*>(context);
    if (!sink || !text) return;
    plat::msg::PostMessage(sink->target, kRecoveryLine, 0, 0, plat::msg::Payload::Of(std::make_unique<std::string>(text)));
}

void SessionRecoveryDialog::AddLine(const std::string& text) {
    lines_->addItem(Text(text));
    // Making the newest line current scrolls it into view.
    lines_->setCurrentRow(lines_->count() - 1);
}

void SessionRecoveryDialog::Examine() {
    if (folders_.empty()) {
        AddLine("Error!  No recordings path configured.  Can't attempt recovery with a recordings path.");
        return;
    }
    // The worker gets its own copy of the list and reads no member of the dialog.
    const std::vector<std::string> folders = folders_;
    worker_.Run<std::vector<Finding>>(
        this,
        [folders](const plat::Event&) {
            std::vector<Finding> findings;
            for (const std::string& folder : folders) {
                Finding f;
                f.folder = folder;
                Session::checkForUnfinishedSession(folder, &f.workingDirectory, &f.sealingFile, &f.unsealingFile,
                                                   &f.setAside);
                f.notAFolder = Session::workingDirectoryNotAFolder(folder);
                const std::string work = folder + "/" + Session::kWorkingDirectoryName + "/";
                std::string reason;
                // The completion file is read only to learn whether it can be read; the lists and
                // the reason are dropped. ShowFindings uses the answer to choose between recovery
                // and removal.
                if (f.sealingFile) {
                    SealingTransaction lists;
                    f.sealingValid =
                        Session::readEncryptionCompleteFile(work + Session::kSealingTransactionFileName, &lists, &reason);
                }
                if (f.unsealingFile) {
                    UnsealingTransaction lists;
                    f.unsealingValid = Session::readDecryptionCompleteFile(
                        work + Session::kUnsealingTransactionFileName, &lists, &reason);
                }
                findings.push_back(std::move(f));
            }
            return findings;
        },
        [this](std::vector<Finding> findings) { ShowFindings(findings); });
}

// Runs through the folders in order and settles on the first that has a working directory. If A
// has none, B has a valid sealing file and C has a working directory too, A gets a "no session"
// line, B becomes the subject with "Recover Sealing Session" enabled, and C is only told to wait
// for another opening.
void SessionRecoveryDialog::ShowFindings(const std::vector<Finding>& findings) {
    QPushButton* offered = nullptr;
    for (const Finding& f : findings) {
        AddLine("Recovering any sessions found in \"" + f.folder + "\" ...");
        for (const std::string& aside : f.setAside)
            AddLine("   A working directory set aside earlier is kept as \"" + aside + "\".");
        if (!f.workingDirectory) {
            AddLine("No working directory found!  There is no session to be recovered.");
            continue;
        }
        AddLine("   Found a working directory in the archive, an unfinished sealing operation was likely interrupted.");
        // One subject at a time: past this point a later folder can change neither subject_ nor
        // the button offered.
        if (!subject_.empty()) {
            AddLine("   It is recovered after the one above: open Session Recovery again then.");
            continue;
        }
        // Set before the contents are judged, so a folder that allows no action still counts as
        // the subject and the ones after it are put off.
        subject_ = f.folder;
        // Tested before the transaction files, since something that is not a folder cannot hold
        // them.
        if (!f.notAFolder.empty()) {
            // Nothing of ours is in it: it is kept under another name.
            AddLine("   \"" + f.folder + "/" + Session::kWorkingDirectoryName + "\" is " + f.notAFolder +
                    ", not a folder: it holds no recorded data. Set it aside, and a new operation can run.");
            offered = setAside_;
            setAside_->setVisible(true);
            continue;
        }
        if (f.sealingFile && f.unsealingFile) {
            AddLine("   Both sealing and unsealing transaction completion files were found!  This is very bad; Auto "
                    "recovery is not possible.");
            // With both files present nothing shows which operation was the unfinished one, so no
            // button is offered.
            continue;
        }
        if (f.sealingFile || f.unsealingFile) {
            AddLine(f.sealingFile ? "   Found a sealing transaction completion file ... "
                                  : "   Found an unsealing transaction completion file ... ");
            // Exactly one of the two files exists here, so the flag of that one decides.
            const bool valid = f.sealingFile ? f.sealingValid : f.unsealingValid;
            if (valid) {
                AddLine("   Transaction file seems to be valid ... recovery is allowed.");
                offered = f.sealingFile ? recoverSealing_ : recoverUnsealing_;
            } else {
                AddLine("   Transaction file seems to be corrupt ... only allowed action is working directory removal.");
                offered = remove_;
            }
            continue;
        }
        AddLine("   No transaction completion files found ... only allowed action is working directory removal.");
        offered = remove_;
    }
    // Stays null when no folder has a working directory or the subject has both files; then only
    // Cancel can be used.
    if (offered) offered->setEnabled(true);
    if (plat::gui::Ending()) done(2);
}

void SessionRecoveryDialog::Act(int id) {
    // The second test keeps a further click from starting another action while one is under way.
    if (subject_.empty() || Working()) return;
    QPushButton* button = findChild<QPushButton*>(QString::number(id));
    if (!button) return;
    // Stays disabled after success, so the same action cannot be repeated; the failure path
    // enables it again.
    button->setEnabled(false);
    // Carries the result from the worker to the callback. The message is an error text after a
    // failure, but the new name after a successful setting aside.
    struct Outcome {
        bool ok = false;
        bool refused = false;
        bool onlyCopies = false;
        std::string message;
    };
    const std::string folder = subject_;
    // Shared with the worker's function, so the pointer given to the recovery functions stays
    // valid for the whole call. It holds the target's id and not the dialog.
    auto sink = std::make_shared<LineSink>();
    sink->target = target_.Id();
    worker_.Run<Outcome>(
        this,
        [id, folder, sink](const plat::Event&) {
            Outcome o;
            Session::RecoveryOutcome outcome = Session::RecoveryOutcome::Failed;
            switch (id) {
            case 1024:
                o.ok = Session::recoverSealingSession(folder, &ReportRecoveryStatus, sink.get(), &outcome);
                // A refusal is kept apart from a failure so that the user can be told to wait and
                // try again.
                o.refused = outcome == Session::RecoveryOutcome::Refused;
                break;
            case 1026:
                o.ok = Session::recoverUnsealingSession(folder, &ReportRecoveryStatus, sink.get(), &outcome);
                o.refused = outcome == Session::RecoveryOutcome::Refused;
                break;
            case 1025:
                o.ok = Session::removeWorkingDirectoryRecursively(folder, true, &o.message);
                // Asked only after a failed removal, to find out whether setting the directory
                // aside should be offered in its place.
                o.onlyCopies = !o.ok && !Session::onlyCopiesInWorkingDirectory(folder).empty();
                break;
            // The fourth button is the only other one connected to Act, so this case is setting
            // aside.
            default: {
                std::string aside;
                o.ok = Session::setWorkingDirectoryAside(folder, &aside, &o.message);
                if (o.ok) o.message = aside;
                break;
            }
            }
            return o;
        },
        [this, id, button](Outcome o) {
            const char* what = id == 1024   ? "Sealing session recovery"
                                : id == 1026 ? "Unsealing session recovery"
                                : id == 1025 ? "Recursive deletion"
                                             : "Setting the working directory aside";
            // The program is ending: the action has finished, the dialog goes.
            if (plat::gui::Ending()) done(2);
            if (o.ok) {
                if (id == kSetAsideId) AddLine("   The working directory is kept as \"" + o.message + "\".");
                AddLine(std::string("   ") + what + " OK.");
                // The work is finished, so the button that leaves the dialog no longer speaks of
                // cancelling.
                cancel_->setText("Done");
                return;
            }
            if (o.refused) AddLine("   Another operation holds these recordings; try again once it has finished.");
            if (!o.message.empty()) AddLine("   " + o.message);
            // Removal has its own wording, because open files are a likely cause the user can do
            // something about.
            if (id == 1025) {
                AddLine("   Recursive deletion FAILED!  Are there open files in the working directory?");
                // Recorded data would be lost by deleting, so the button that keeps the directory
                // under another name appears.
                if (o.onlyCopies) {
                    AddLine("   It holds the only copy of a recording: it can be set aside instead, and a new "
                            "operation can run.");
                    setAside_->setVisible(true);
                    setAside_->setEnabled(true);
                }
            } else {
                AddLine(std::string("   ") + what + " FAILED!");
            }
            // Every failure allows another try with the same button, for instance once the other
            // operation has ended or the files are closed.
            button->setEnabled(true);
        });
}
