// The main window's copy and export commands. The copy runs on the one
// operation worker (shared with sealing) and reports into a progress
// dialog; the export runs the mix-down program as a child the window
// watches without waiting. Neither blocks the GUI thread.
#include <QAction>
#include <limits>
#include <memory>

#include "CommonLibrary/audioVideo/AvDebugLogger.h"
#include "platform/fmt/c_format.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "platform/gui/child_exit_watcher.h"
#include "platform/gui/message_box.h"
#include "platform/gui/remembered_folders.h"
#include "platform/messages/message_target.h"
#include "platform/proc/process.h"
#include "player/AnnotationDesk.h"
#include "player/CopyDialog.h"
#include "player/CopyingThread.h"
#include "player/MixDownProgram.h"
#include "player/PlayerMenus.h"
#include "player/PlayerMessages.h"
#include "player/VindrelUserInterface.h"
#include "player/kit/Win32_WindowlessTimeSlider.h"

namespace {

// The "Export To" folder picker opens where its folder was chosen last.
constexpr const char* kExportToFolders = "ExportTo";


// OnHotKey posts 32797 as a plain number for hot key 21, so the two have to change together.
constexpr int kCopyCommand = 32797, kExportCommand = 32826;

// What the copying worker hands back to the window.
struct CopyEnd {
    // Shared, because lastCopyOutcome_ keeps it after the message is gone. OnCopyEnded reads it
    // unchecked, so it must be set before posting.
    std::shared_ptr<CopyOutcome> outcome;
    bool autoLoad = false;
    std::string destination;
    SessionRequest session;
};

using plat::gui::Buttons;
using plat::gui::Icon;

}  // namespace

// The menu entries go into commands_, but the two endings get handlers on the message target: a
// handler there receives the payload, which DispatchPlayerMessage has no parameter for.
void VindrelUserInterface::RegisterCopyCommands() {
    commands_[kCopyCommand] = [this] { return CopyCommand(); };
    commands_[kExportCommand] = [this] {
        if (RefuseWithoutSession("Export To") || !session_.opened) return intptr_t{0};
        Pause();
        // The archive root that holds the session, not the root path (a
        // parent folder or a list of them).
        const SessionRequest& r = session_.request;
        ExportSession(session_.archiveRoot, r.location, r.year, r.month, r.day);
        return intptr_t{0};
    };
    Target().On(player_msg::kCopyEnded, [this](plat::msg::WParam, plat::msg::LParam, plat::msg::Payload& p) {
        OnCopyEnded(p);
        return intptr_t{1};
    });
    Target().On(player_msg::kExportEnded, [this](plat::msg::WParam, plat::msg::LParam, plat::msg::Payload&) {
        OnExportEnded();
        return intptr_t{1};
    });
}

// Asks for the copy, freezes what it needs into a CopyJob and starts the worker, whose end comes
// back to OnCopyEnded as kCopyEnded. Returns 1 only if the worker started; a refusal, a cancel or
// a failed start returns 0.
intptr_t VindrelUserInterface::CopyCommand() {
    // The dialog's exec() keeps serving messages, so hot key 21 can post this command again while
    // it is open; the flag turns that second call away.
    if (copyDialogOpen_) return 0;
    if (RefuseWithoutSession("Copy")) return 0;
    if (!session_.opened) {
        plat::gui::MessageBox(this, "The open session has no recordings to copy.", "Copy", Buttons::Ok, Icon::Error);
        return 0;
    }
    // ExportSession disables the menu item, but the hot key does not go through the menu, so a
    // running export is refused here as well.
    if (exportProgram_) {
        plat::gui::MessageBox(this, "Please wait until the export has finished.", "Copy", Buttons::Ok,
                              Icon::Information);
        return 0;
    }
    if (operation_.Running() || SealerBusy()) {
        plat::gui::MessageBox(this, "Please wait until the running " + operation_.Name() + " has finished.", "Copy",
                              Buttons::Ok, Icon::Information);
        return 0;
    }
    // A sealer dialog open, or a session being shown again after a seal.
    if (SealerBusy()) return 0;
    copyDialogOpen_ = true;
    Pause();
    CopyDialog::Setup setup;
    setup.selectionStart = timeSliderControl_ ? timeSliderControl_->GetSelectionStart() : timeSlider_.GetSelectionStart();
    setup.selectionEnd = timeSliderControl_ ? timeSliderControl_->GetSelectionEnd() : timeSlider_.GetSelectionEnd();
    setup.utcOffsetSeconds = session_.utcOffsetSeconds;
    // The first copy of a run starts from the remembered folder, later ones from the parent of the
    // last destination.
    setup.saveIn =
        copySaveIn_.empty() ? plat::path::WithTrailingSeparator(plat::gui::RememberedFolder(CopyDialog::kFolders)) : copySaveIn_;
    setup.sessionRoot = session_.archiveRoot;
    setup.mixDownAvailable = FindMixDownProgram(suiteProgramFolder_, nullptr);
    setup.nameOwner = this;
    CopyDialog dialog(this, setup);
    const int result = dialog.exec();
    copyDialogOpen_ = false;
    if (result != CopyDialog::kStartCopy || dialog.Segments().empty() || dialog.Destination().empty()) return 0;
    // A destination of /data/copies/A leaves /data/copies/ for the next dialog. A cancelled dialog
    // has returned above and changes nothing.
    copySaveIn_ = plat::path::WithTrailingSeparator(plat::path::Parent(dialog.Destination()));

    // Shared by the worker's lambda and this function, which still logs from it after the start;
    // so everything is filled in before Start and left alone afterwards.
    auto job = std::make_shared<CopyJob>();
    job->segments = dialog.Segments();
    job->destination = dialog.Destination();
    const CopyOptions options = dialog.Options();
    job->audioOnly = options.audioOnly;
    job->excludeUserAnnotations = options.excludeUserAnnotations;
    job->mixDown = options.mixDown;
    job->autoLoad = options.autoLoad;
    job->session = session_.request;
    job->session.rootPath = session_.archiveRoot;
    job->utcOffsetSeconds = session_.utcOffsetSeconds;
    job->programFolder = suiteProgramFolder_;
    // The annotations as they are now: the list may take the recorder's
    // additions or the user's edits while the copy runs.
    constexpr double kAll = std::numeric_limits<double>::max();
    // From -max to +max takes in every time; numeric_limits::min() would not do as the lower end,
    // being the smallest positive normal double. Without an annotation desk the job gets an empty
    // session and not a null pointer.
    job->annotations.reset(annotations_ ? annotations_->Session().CreateCopyForRange(-kAll, kAll, false)
                                        : new player::ChxSession());

    // Opened before the worker starts, so the first progress line finds it there; the failure
    // branch below has to close it again.
    OpenProgressDialog();
    const plat::msg::TargetId target = MessageTarget();
    // The body runs on the worker: it leaves the GUI work to OnCopyEnded and posts to the target
    // id. It also hands this to RunCopyJob, so the window has to outlive the operation.
    const bool started = operation_.Start("copy", target, player_msg::kOperationEnded, [this, job, target] {
        auto end = std::make_unique<CopyEnd>();
        end->outcome = std::make_shared<CopyOutcome>(RunCopyJob(*job, ReportProgressLine, ReportProgress, this));
        end->autoLoad = job->autoLoad;
        end->destination = job->destination;
        end->session = job->session;
        plat::msg::PostMessage(target, player_msg::kCopyEnded, 0, 0, plat::msg::Payload::Of(std::move(end)));
    }, [this] { UpdateOperationMenu(); });
    if (!started) {
        if (progressDialog_) progressDialog_->close();
        plat::gui::MessageBox(this, "The copy could not be started.", "Copy", Buttons::Ok, Icon::Error);
        return 0;
    }
    UpdateOperationMenu();
    AvDebugLogger::getInstance()->log(AvDebugLogger::kInfo, "Pellucan: copying %zu segment(s) to %s",
                                      job->segments.size(), job->destination.c_str());
    return 1;
}

void VindrelUserInterface::OnCopyEnded(plat::msg::Payload& payload) {
    auto* end = payload.As<CopyEnd>();
    if (!end) return;
    ++copiesEnded_;
    lastCopyOutcome_ = end->outcome;
    const bool succeeded = end->outcome->succeeded;
    PlayerProgressDialog* dialog = progressDialog_;
    // A close waiting for the copy opens nothing.
    const bool closing = closePending_ || shutDown_;
    if (end->autoLoad && succeeded && !closing) {
        if (dialog) {
            dialog->Report("Loading new session", -1, -1, true);
            dialog->AddLine("Loading new session for verification ...");
        }
        // The copy opens as a session of the same location and day from its
        // own root; the feeder pauses and replaces the playback objects.
        const SessionRequest& s = end->session;
        SelectSession(end->destination, s.location, s.year, s.month, s.day);
    } else if (end->autoLoad && !succeeded && dialog) {
        dialog->AddLine("The copy is not complete: it is not opened.");
    }
    if (dialog) {
        // Shown for a failed copy too: it says that the work has ended, not that it succeeded.
        dialog->Report("Done", -1, -1, true);
        dialog->AddLine("Done");
    }
}

// Picks a folder, starts the mix-down program and returns; OnExportEnded does the rest. The
// strings come by value, so a change of session_ while the picker is up leaves them as they were.
void VindrelUserInterface::ExportSession(std::string root, std::string location, int year, int month, int day) {
    if (exportProgram_) return;
    std::string output;
    if (!plat::gui::PickFolderFor(this, "Please, select a folder", kExportToFolders, &output) || output.empty()) return;
    std::string program;
    if (!FindMixDownProgram(suiteProgramFolder_, &program)) {
        plat::gui::MessageBox(this, "The mix-down program \"" + program + "\" was not found: nothing was exported.",
                              "Export", Buttons::Ok, Icon::Error);
        return;
    }
    // Held locally until it runs: a failed start destroys it and leaves exportProgram_ empty,
    // which is what marks that no export is running.
    auto child = std::make_unique<plat::proc::ChildProcess>();
    // It names the file it wrote on its standard output.
    const auto arguments = MixDownArguments(root, location, MixDownDate(year, month, day), output);
    if (!child->StartCapturingOutput(program, arguments)) {
        plat::gui::MessageBox(this, "The mix-down program \"" + program + "\" could not be started: nothing was exported.",
                              "Export", Buttons::Ok, Icon::Error);
        return;
    }
    AvDebugLogger::getInstance()->log(AvDebugLogger::kInfo, "Pellucan: exporting %s of %04d%02d%02d to %s",
                                      location.c_str(), year, month, day, output.c_str());
    // Kept for the closing message, since another session may be open by the time the program
    // ends.
    exportJob_ = ExportJob{location, output, year, month, day};
    exportProgram_ = std::move(child);
    for (int id : {kCopyCommand, kExportCommand}) {
        if (QAction* item = FindMenuItem(mainMenu_, id)) item->setEnabled(false);
    }
    // The window goes on serving the user: the end arrives as a message.
    const plat::msg::TargetId target = MessageTarget();
    // The watcher is given a bare pointer to the child, so it has to go before exportProgram_
    // does. Its callback only posts, which lets OnExportEnded destroy the watcher outside the
    // watcher's own call.
    exportWatch_ = std::make_unique<plat::gui::ChildExitWatcher>(exportProgram_.get(), [target] {
        plat::msg::PostMessage(target, player_msg::kExportEnded, 0, 0);
    });
}

void VindrelUserInterface::OnExportEnded() {
    if (!exportProgram_) return;
    // The watcher has already seen the end, so a zero wait does not hold up the GUI thread. Exit
    // code and output are read before reset() destroys the child.
    exportProgram_->Wait(0);
    const int code = exportProgram_->ExitCode();
    const std::string output = exportProgram_->TakeOutput();
    exportWatch_.reset();
    exportProgram_.reset();
    if (QAction* item = FindMenuItem(mainMenu_, kExportCommand)) item->setEnabled(true);
    // Copy follows the operations again.
    UpdateOperationMenu();
    const ExportJob& job = exportJob_;
    // The text is put together before a message box opens: exportProgram_ is already empty, so a
    // new export could start while the box is up and overwrite exportJob_.
    const mixdownoutcome::Message message = mixdownoutcome::ExportMessage(
        code, job.location, job.year, job.month, job.day, job.outputFolder, mixdownoutcome::WrittenPath(output));
    using mixdownoutcome::Severity;
    if (message.severity == Severity::kSuccess)
        plat::gui::MessageBox(this, message.text, "Info", Buttons::Ok, Icon::None);
    else if (message.severity == Severity::kWarning)
        plat::gui::MessageBox(this, message.text, "Export", Buttons::Ok, Icon::Warning);
    else
        plat::gui::MessageBox(this, message.text, "Export Error", Buttons::Ok, Icon::Error);
}
