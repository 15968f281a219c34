/*
 * Copies one day's AVI files to a chosen folder on a worker while the window stays responsive. Run
 * checks the recorder state, asks for the folder, builds the dialog and starts the worker, which
 * sums the sizes, compares them with the free space and copies file after file. The worker writes
 * to an Outcome shared with the window and posts progress messages; the window reads the Outcome
 * only after the ended message, in OnEnded, which closes the dialog and calls Report. Cancelling
 * sets an atomic flag that the worker reads before each file and after each piece.
 */
#include "recorder/app/AviCopyExport.h"

#include <QProgressDialog>
#include <algorithm>

#include "CommonLibrary/IAmLoggable.h"
#include "CommonLibrary/SessionFolders.h"
#include "CommonLibrary/SmallFileHelpers.h"
#include "platform/fmt/c_format.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "platform/gui/controls/CPathDialog.h"
#include "platform/gui/message_box.h"

namespace {

uint32_t ProgressMessage() { return plat::msg::RegisterMessage("Ostravel AVI Export Progress"); }
uint32_t EndedMessage() { return plat::msg::RegisterMessage("Ostravel AVI Export Ended"); }

// The bar counts thousandths of the bytes to copy.
constexpr int kBarSteps = 1000;

}  // namespace

// Where the copy is, as the worker posts it.
struct AviCopyExport::Progress {
    // The index counts from 0; done and total are bytes over all files of the export, not of the
    // current file alone.
    std::string file;
    int index = 0, count = 0;
    uint64_t done = 0, total = 0;
};

AviCopyExport::AviCopyExport(QWidget* parent, IAmLoggable* log) : parent_(parent), log_(log) {
    freeSpace_ = [](const std::string& folder, uint64_t* freeBytes) {
        plat::fs::DiskSpace space;
        if (!plat::fs::GetDiskSpace(folder, &space)) return false;
        *freeBytes = space.freeToCaller;
        return true;
    };
    target_.On(ProgressMessage(), [this](plat::msg::WParam, plat::msg::LParam, plat::msg::Payload& payload) {
        // Cleared before the bar is drawn, so the worker can queue the next position meanwhile.
        progressPending_ = false;
        if (const auto* progress = payload.As<Progress>()) OnProgress(*progress);
        return intptr_t{0};
    });
    target_.On(EndedMessage(), [this](plat::msg::WParam, plat::msg::LParam, plat::msg::Payload&) {
        // A modal progress dialog turns the event loop inside setValue: the
        // end is taken once that has returned.
        if (inProgress_) {
            plat::msg::PostMessage(target_.Id(), EndedMessage(), 0, 0);
            return intptr_t{0};
        }
        OnEnded();
        return intptr_t{0};
    });
}

AviCopyExport::~AviCopyExport() {
    // The order matters: the flag makes the next piece callback stop the copy, Wait then returns
    // once the worker has ended, and only after that does the dialog go. If the parent already
    // deleted the dialog, the QPointer is null and the delete does nothing.
    cancel_ = true;
    operation_.Wait();
    delete dialog_.data();
}

bool AviCopyExport::Run(const IFrameRecordingState* state, const std::string& dateCompact) {
    if (Running()) {
        if (dialog_) dialog_->raise();
        return false;
    }
    if (!state || !state->HasVirtualRecorder()) {
        if (log_)
            log_->LogError(
                " ***ERROR: CMainFrmVantor::OnFileExportavi(), There are no virtual recorders currently defined!");
        return false;
    }
    if (state->IsFirstRecorderRecording()) {
        plat::gui::MessageBox(parent_, "You must first stop recording to export media from this session.");
        return false;
    }
    // With the media path "D:/Rec" and the date "20240131" this names the folder 000/20240131
    // below D:/Rec.
    const std::string dayFolder =
        plat::path::Join(plat::path::Join(state->FirstRecorderMediaPath(), "000"), dateCompact);

    // A folder that does not exist yet is made once the user agrees.
    plat::gui::CPathDialog picker("Export AVI", "Choose the folder the AVI files are copied to.", "", parent_);
    if (picker.DoModal() != 1) return false;
    // The separator is needed because the worker forms each destination by plainly appending the
    // file name.
    const std::string folder = plat::path::WithTrailingSeparator(picker.GetPathName());

    // Both flags may still be set from an earlier export. They are reset before the worker starts;
    // a leftover cancel would stop the new copy at its first file.
    cancel_ = false;
    progressPending_ = false;
    auto outcome = std::make_shared<Outcome>();
    outcome->folder = folder;
    running_ = outcome;
    auto* dialog = new QProgressDialog(QString::fromLatin1("Looking for today's AVI files ..."),
                                       QString::fromLatin1("Cancel"), 0, kBarSteps, parent_);
    dialog->setWindowTitle(QString::fromLatin1(kTitle));
    dialog->setObjectName("aviExportProgress");
    dialog->setWindowModality(Qt::WindowModal);
    // By default QProgressDialog resets and hides itself when the bar reaches its maximum. Here it
    // stays up until OnEnded takes it down.
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setMinimumDuration(0);
    dialog->setMinimumWidth(420);
    dialog->setValue(0);
    QObject::connect(dialog, &QProgressDialog::canceled, dialog, [this] { Cancel(); });
    dialog_ = dialog;

    const plat::msg::TargetId target = target_.Id();
    // The probe and the hook are copied into the worker, so it does not read those members while
    // it runs. It still uses the two atomic flags through this, which is why the destructor waits
    // for it.
    auto work = [this, outcome, dayFolder, folder, target, probe = freeSpace_, hook = pieceHook_] {
        std::vector<std::string> files;
        FindFilesByExtension(files, dayFolder, true, "avi", "");
        uint64_t needed = 0;
        for (const std::string& file : files) {
            const int64_t size = GetFileSizeByName(file);
            if (size > 0) needed += static_cast<uint64_t>(size);
        }
        uint64_t available = 0;
        // A failed probe counts as no free space, so any file with content refuses the export.
        // With nothing to copy, 0 < 0 is false and the run goes on to an empty loop.
        if (!probe(folder, &available)) available = 0;
        if (available < needed) {
            outcome->end = Outcome::End::NotEnoughSpace;
            outcome->needed = needed;
            outcome->available = available;
            return;
        }
        outcome->needed = needed;
        uint64_t before = 0;
        for (size_t i = 0; i < files.size(); ++i) {
            const std::string& file = files[i];
            auto post = [&](uint64_t copied, bool always) {
                // The exchange returns the old value: if a message is still unhandled, this
                // position is dropped and a later piece reports a newer one. Forced posts skip the
                // test.
                if (!always && progressPending_.exchange(true)) return;
                progressPending_ = true;
                auto progress = std::make_unique<Progress>();
                progress->file = plat::path::FileName(file);
                progress->index = static_cast<int>(i);
                progress->count = static_cast<int>(files.size());
                progress->done = before + copied;
                progress->total = needed;
                // If the post fails, no handler will clear the flag, and without this reset all
                // later unforced positions would be dropped.
                if (!plat::msg::PostMessage(target, ProgressMessage(), 0, 0,
                                            plat::msg::Payload::Of(std::move(progress))))
                    progressPending_ = false;
            };
            // Forced, so each file's name is posted even while an earlier message is pending.
            post(0, true);
            uint64_t size = 0;
            // A cancel seen between two files skips the copy, and the file that was next is then
            // recorded as the one stopped at.
            const bool copied = !cancel_ && plat::fs::CopyFile(file, folder + plat::path::FileName(file), true,
                                                               [&](uint64_t done, uint64_t total) {
                                                                   size = total;
                                                                   post(done, false);
                                                                   if (hook) hook(file, done);
                                                                   return !cancel_.load();
                                                               });
            if (!copied) {
                outcome->end = cancel_ ? Outcome::End::Cancelled : Outcome::End::Failed;
                outcome->stoppedAt = file;
                return;
            }
            // Finished files shift the position of the next one. With files of 300 and 700 bytes,
            // 200 bytes into the second gives done = 500 of 1000, which is step 500 on the bar.
            before += size;
            outcome->copied.push_back(file);
        }
    };
    // The dialog is shown only after a successful start; otherwise it is deleted and the outcome
    // dropped, so nothing of the attempt remains.
    if (!operation_.Start("Core_AviExport", target, EndedMessage(), std::move(work))) {
        delete dialog;
        running_.reset();
        plat::gui::MessageBox(parent_, "The export could not be started.");
        return false;
    }
    dialog->show();
    return true;
}

void AviCopyExport::Cancel() {
    // Running is tested first, so a call while idle leaves the flag alone. The exchange lets only
    // the first cancel of an export log and change the dialog.
    if (!Running() || cancel_.exchange(true)) return;
    if (log_) log_->Log(" * OnFileExportavi, the export is being cancelled");
    if (dialog_) {
        dialog_->setLabelText(QString::fromLatin1("Cancelling ..."));
        dialog_->setCancelButtonText(QString());
    }
}

void AviCopyExport::OnProgress(const Progress& progress) {
    // A progress message still queued when the user cancels would otherwise overwrite the
    // cancelling text.
    if (!dialog_ || cancel_) return;
    dialog_->setLabelText(QString::fromStdString(plat::Format("Copying \"%s\" (%d of %d) ...", progress.file.c_str(),
                                                              progress.index + 1, progress.count)));
    // Multiplied before dividing, as integer division would otherwise give 0 until the very end. A
    // total of 0 is kept away from the division.
    const uint64_t steps = progress.total > 0 ? progress.done * kBarSteps / progress.total : 0;
    inProgress_ = true;
    // Capped because a file that grew after the sizes were summed can push done past the total.
    dialog_->setValue(static_cast<int>(std::min<uint64_t>(steps, kBarSteps)));
    inProgress_ = false;
}

void AviCopyExport::OnEnded() {
    if (!operation_.Finish()) return;
    std::shared_ptr<Outcome> outcome = std::move(running_);
    if (dialog_) {
        // Closed before its message box: the window is free again.
        dialog_->hide();
        dialog_->deleteLater();
        dialog_.clear();
    }
    if (!outcome) return;
    // The result and the count are stored before Report opens its message box, so they are already
    // current while the box is up.
    last_ = std::make_unique<Outcome>(*outcome);
    ++ended_;
    Report(*outcome);
}

void AviCopyExport::Report(const Outcome& outcome) {
    const std::string& folder = outcome.folder;
    auto list = [](const std::vector<std::string>& files) {
        std::string text;
        for (size_t i = 0; i < files.size(); ++i) text += (i ? "\n" : "") + files[i];
        return text;
    };
    switch (outcome.end) {
    case Outcome::End::NotEnoughSpace:
        plat::gui::MessageBox(
            parent_, plat::Format("ERROR: Insufficient Disk Space. \n\nThe specified output folder has %.3f Megabytes "
                                  "available, the space required to export the AVI file(s) is %.3f Megabytes.",
                                  static_cast<double>(outcome.available) / 1000000.0,
                                  static_cast<double>(outcome.needed) / 1000000.0));
        return;
    case Outcome::End::Failed: {
        const std::string message = "Failed to copy file \"" + outcome.stoppedAt + "\" to folder \"" + folder +
                                    "\"\n\nPossible Causes:"
                                    "\n- The Windows user account does not have the required permissions to "
                                    "copy to the selected output folder."
                                    "\n- The selected output folder is read only."
                                    "\n- The selected output folder does not have enough available space."
                                    "\n- The selected output folder is not longer accessible by the file system.";
        if (log_) {
            log_->LogError("* ERROR: Export failed");
            log_->LogError(message);
        }
        plat::gui::MessageBox(parent_, message);
        return;
    }
    case Outcome::End::Cancelled: {
        std::string message = "The export was cancelled at \"" + outcome.stoppedAt +
                              "\": that file was not exported and nothing of it was left in the folder.";
        if (!outcome.copied.empty())
            message += "\n\nFiles exported to \"" + folder + "\" before the cancel:\n\n" + list(outcome.copied);
        if (log_) log_->Log(" * OnFileExportavi, " + message);
        plat::gui::MessageBox(parent_, message);
        return;
    }
    case Outcome::End::Copied:
        if (!outcome.copied.empty())
            plat::gui::MessageBox(parent_,
                                  "Files successfully exported to \"" + folder + "\" : \n\n" + list(outcome.copied));
        return;
    }
}
