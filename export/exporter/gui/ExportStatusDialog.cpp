/*
 * Takes an export from the settings to finished AVI files as a chain of steps, each started by the
 * end of the one before. Reading settings, listing the day and closing a file run on scanner_ or
 * closer_; each posts a message to target_, whose handler joins the thread and goes on. phase_
 * decides what a cancel does at each moment, and cancelRequested_ carries a cancel that must wait
 * for the current step. The open AVI file passes between heldFile_ and the segment dialog's job,
 * so a continuing segment writes into the same file. Finish closes that file, releases the
 * recordings lock and posts the completion.
 */
#include "export/exporter/gui/ExportStatusDialog.h"

#include <QDialogButtonBox>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "CommonLibrary/ExporterSettingsFile.h"
#include "export/exporter/gui/ExportParametersDialog.h"
#include "export/exporter/gui/SingleProgressDialog.h"
#include "platform/fmt/c_format.h"
#include "platform/gui/image_utilities.h"
#include "platform/gui/message_box.h"
#include "platform/gui/remembered_folders.h"
#include "platform/gui/painter_canvas.h"
#include "recorder/engine/video/AviOutput.h"

namespace {
// Posted to target_ when background work ends: kFileClosed carries the close result in its WParam,
// the other two carry their result as a payload.
constexpr uint32_t kScanned = 0x0401;
constexpr uint32_t kFileClosed = 0x0402;
constexpr uint32_t kSettingsRead = 0x0403;
// The painted panel: inside a 5-pixel margin, above the button strip.
constexpr int kMargin = 5;
constexpr int kButtonStrip = 45;
// " a.AVI, b.AVI" for the user: the files' names.
std::string FileNames(const std::vector<std::string>& paths) {
    std::string names;
    // "/out/a.AVI" and "/out/b.AVI" give " a.AVI, b.AVI". A path without a slash is kept whole,
    // because rfind gives npos and npos + 1 wraps to 0.
    for (const std::string& path : paths) names += (names.empty() ? " " : ", ") + path.substr(path.rfind('/') + 1);
    return names;
}

}  // namespace

ExportStatusDialog::ExportStatusDialog(ExportSession session, QWidget* parent)
    : QDialog(parent), IAmLoggable("ExportStatusDialog"), session_(std::move(session)), target_(this) {
    setWindowTitle("Export Status");
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    // A button of its own rather than the standard Cancel, which looks its
    // icon up in the desktop's icon theme while the window is being made.
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton("Cancel", QDialogButtonBox::RejectRole)->setObjectName("2");
    connect(buttons, &QDialogButtonBox::rejected, this, &ExportStatusDialog::reject);
    layout->addWidget(buttons);
    resize(480, 260);

    target_.On(kScanned, [this](plat::msg::WParam, plat::msg::LParam, plat::msg::Payload& payload) {
        scanner_.Join();  // its last act was the post
        auto* scan = payload.As<DayScan>();
        OnScanned(scan ? std::move(*scan) : DayScan{});
        return intptr_t{0};
    });
    target_.On(kSettingsRead, [this](plat::msg::WParam, plat::msg::LParam, plat::msg::Payload& payload) {
        scanner_.Join();
        // Without a record session_ keeps what it had, and OnSession asks the user if that is
        // empty.
        if (const auto* record = payload.As<exportersettingsfile::Record>()) {
            session_.mediaFolder = record->mediaFolder;
            session_.recorderName = record->recorderName;
            session_.year = record->year;
            session_.month = record->month;
            session_.day = record->day;
        }
        OnSession();
        return intptr_t{0};
    });
    target_.On(kFileClosed, [this](plat::msg::WParam result, plat::msg::LParam, plat::msg::Payload&) {
        closer_.Join();
        // A failed close does not stop the chain. The text is kept, and Finish later turns a
        // complete result into a failed one with it.
        if (static_cast<int32_t>(result) != AVIERR_OK) {
            closeFailure_ = plat::Format("the AVI file could not be closed (error %d)", static_cast<int32_t>(result));
            LogError(" * Export, ERROR: " + closeFailure_);
        }
        // The slot is emptied before the step runs, so a step that calls CloseHeldFileThen again
        // can fill it without its entry being wiped afterwards.
        auto next = std::move(afterClose_);
        afterClose_ = nullptr;
        if (next) next();
        return intptr_t{0};
    });
    target_.On(kExportFinishedMessage, [this](plat::msg::WParam completion, plat::msg::LParam,
                                              plat::msg::Payload& payload) {
        const std::string* reason = payload.As<std::string>();
        OnExportFinished(static_cast<int>(completion), reason ? *reason : std::string());
        return intptr_t{0};
    });
}

// Starts with an empty session; readSettings_ makes Begin fill it from the file before OnSession
// looks at it.
ExportStatusDialog::ExportStatusDialog(std::string settingsFile, QWidget* parent)
    : ExportStatusDialog(ExportSession{}, parent) {
    settingsFile_ = std::move(settingsFile);
    readSettings_ = true;
}

ExportStatusDialog::~ExportStatusDialog() {
    // A segment still running stops first; a file still held is closed.
    segmentDialog_.reset();
    // Both threads are joined before the members go. A file given to closer_ is no longer in
    // heldFile_, so the close below cannot close it a second time.
    scanner_.Join();
    closer_.Join();
    if (heldFile_) CloseAviFile(heldFile_);
}

void ExportStatusDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Showing the window again must not start a second export.
    if (started_) return;
    started_ = true;
    // The steps start once the window is on screen.
    QTimer::singleShot(0, this, [this] { Begin(); });
}

void ExportStatusDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    plat::gui::PainterCanvas canvas(&painter);
    // At the initial 480 by 260 the panel is 470 wide (480 - 2 * 5) and 210 high (260 - 5 - 45). A
    // window too small for the margins paints nothing.
    const int width = this->width() - 2 * kMargin;
    const int height = this->height() - kMargin - kButtonStrip;
    if (width <= 0 || height <= 0) return;
    canvas.FillRect(plat::gui::Rect{kMargin, kMargin, width, height}, plat::gui::Argb{255, 0, 0, 0});
    plat::gui::DrawTextWithGdiplus(canvas, "Exporting media...", kMargin, kMargin, width, height, 18, 0, false, 0,
                                   100, 220, 100, "Verdana", 0);
}

void ExportStatusDialog::Begin() {
    if (!readSettings_) {
        OnSession();
        return;
    }
    // The thread gets copies of the target id and the path, so it touches no member of the dialog
    // while it runs.
    const plat::msg::TargetId target = target_.Id();
    const std::string file = settingsFile_;
    auto read = [target, file] {
        // Each key the file lacks keeps its default.
        auto record = std::make_unique<exportersettingsfile::Record>();
        exportersettingsfile::Read(file, record.get());
        plat::msg::PostMessage(target, kSettingsRead, 0, 0, plat::msg::Payload::Of(std::move(record)));
    };
    // If the thread cannot start, the export goes on with the session as it stands, and the user
    // is asked for it when it is empty.
    if (!scanner_.Start("export settings", read)) OnSession();
}

void ExportStatusDialog::OnSession() {
    // Catches a cancel made while the settings were being read: reject only sets the flag in
    // kStarting once the dialog has been shown.
    if (cancelRequested_) {
        phase_ = Phase::kFinished;
        done(QDialog::Rejected);
        return;
    }
    Log(plat::Format(" * Export, settings: folder \"%s\", name \"%s\", date %d-%d-%d", session_.mediaFolder.c_str(),
                     session_.recorderName.c_str(), session_.year, session_.month, session_.day));
    if (session_.Empty()) {
        ExportParametersDialog parameters(this);
        if (parameters.exec() != QDialog::Accepted) {
            Log(" * Export, the session was not chosen");
            // Set before the box opens, so a cancel arriving while it is up finds kFinished and
            // does nothing; done then runs from here.
            phase_ = Phase::kFinished;
            plat::gui::MessageBox(this, "Export process aborted by user.");
            done(QDialog::Rejected);
            return;
        }
        session_.mediaFolder = parameters.recordingsFolder;
        session_.recorderName = parameters.sessionDescription;
        session_.year = parameters.year;
        session_.month = parameters.month;
        session_.day = parameters.day;
    }
    // The parameters dialog runs its own event loop, so a cancel of this window can arrive
    // meanwhile; phase_ is still kStarting then and reject has left the closing to this check.
    if (cancelRequested_) {
        phase_ = Phase::kFinished;
        done(QDialog::Rejected);
        return;
    }
    StartScan();
}

void ExportStatusDialog::StartScan() {
    phase_ = Phase::kCollecting;
    Log(plat::Format(" * Export, session \"%s\" on %.2d/%.2d/%.4d in %s", session_.recorderName.c_str(),
                     session_.month, session_.day, session_.year, session_.mediaFolder.c_str()));
    // As in Begin, the thread works on copies; the finished DayScan comes back as the message's
    // payload.
    const plat::msg::TargetId target = target_.Id();
    const ExportSession session = session_;
    if (!scanner_.Start("export scan", [target, session] {
            auto scan = std::make_unique<DayScan>(ScanSessionDay(session));
            plat::msg::PostMessage(target, kScanned, 0, 0, plat::msg::Payload::Of(std::move(scan)));
        })) {
        DayScan failed;
        // The "audio" prefix matters: OnScanned reads it as a listing without which nothing can be
        // exported, and shows the text after ": ".
        failed.error = "audio: the listing could not be started";
        OnScanned(std::move(failed));
    }
}

void ExportStatusDialog::OnScanned(DayScan scan) {
    if (cancelRequested_) {
        phase_ = Phase::kFinished;
        done(QDialog::Rejected);
        return;
    }
    // Tested before anything is taken from the scan: a refused lock ends the export with no
    // segment listed or asked about.
    if (!scan.lockRefusal.empty()) {
        LogError(" * Export, ERROR: " + scan.lockRefusal);
        plat::gui::MessageBox(this, scan.lockRefusal, "", plat::gui::Buttons::Ok, plat::gui::Icon::Warning);
        Finish(kCancelled, std::string());
        return;
    }
    // Held until the export has ended: no seal changes the day meanwhile.
    recordingsLock_ = std::move(scan.lock);
    totalSeconds_ = scan.totalSeconds;
    audio_ = std::move(scan.audio);
    video_ = std::move(scan.video);
    if (!scan.error.empty()) {
        LogError(" * Export, ERROR: the session day's " + scan.error);
        // The error must start with its kind and ": ". "audio: the listing could not be started"
        // gives the kind audio and the message "the listing could not be started"; any other kind
        // is reported as video and the export goes on.
        const bool audio = scan.error.rfind("audio", 0) == 0;
        plat::gui::MessageBox(this,
                              "The session day's " + std::string(audio ? "audio" : "video") +
                                  " files could not be listed: " + scan.error.substr(scan.error.find(": ") + 2) +
                                  (audio ? ". Nothing can be exported." : ". The export goes on without video."),
                              "", plat::gui::Buttons::Ok, plat::gui::Icon::Warning);
        if (audio) {
            Finish(kCancelled, std::string());
            return;
        }
        // An empty list replaces the failed one, so the segment jobs still get a valid videoList
        // pointer.
        video_ = std::make_unique<AudioSegmentTimeCollection>();
    }
    Confirm();
}

void ExportStatusDialog::Confirm() {
    phase_ = Phase::kConfirming;
    const std::string question = ExportQuestion(AnnounceTotal(totalSeconds_), session_);
    Log(" * Export, " + question);
    const int answer =
        plat::gui::MessageBox(this, question, "", plat::gui::Buttons::YesNo, plat::gui::Icon::Question);
    // In kConfirming reject only sets the flag, because the question is still open above this
    // window; the closing happens here. No AVI file is open yet, so Finish is not needed.
    if (cancelRequested_) {
        phase_ = Phase::kFinished;
        done(QDialog::Rejected);
        return;
    }
    if (answer != plat::gui::kIdYes) {
        Finish(kCancelled, std::string());
        return;
    }
    // With an incomplete session nothing is asked: the dialog waits for Cancel.
    phase_ = Phase::kChoosingFolder;
    // The phase is set before this test and the picker because reject closes the dialog at once in
    // kChoosingFolder. After a declined picker the dialog stays in this phase, and Cancel ends it.
    if (!session_.Complete()) return;
    std::string chosen;
    const bool picked = plat::gui::PickFolderFor(this, kOutputPickerTitle, kOutputFolders, &chosen);
    // Cancelled while the picker was open: the dialog has closed already.
    if (cancelRequested_ || !picked || chosen.empty()) return;
    outputFolder_ = chosen;
    StartExport();
}

void ExportStatusDialog::StartExport() {
    phase_ = Phase::kExporting;
    Log(plat::Format(" * Export, %d segments into %s", audio_ ? audio_->GetCount() : 0, outputFolder_.c_str()));
    // NextSegment advances before it looks, so -1 makes entry 0 the first one tried.
    index_ = -1;
    hasPrevious_ = false;
    NextSegment();
}

void ExportStatusDialog::NextSegment() {
    if (cancelRequested_) {
        Finish(kCancelled, std::string());
        return;
    }
    const int32_t count = audio_ ? audio_->GetCount() : 0;
    // Entries with an empty path are passed over. With paths in entries 0 and 2 of three, index_
    // goes 0, 2, 3, and 3 ends the export as complete. The bound is tested before GetEntry, and a
    // missing list counts as zero segments.
    do {
        ++index_;
    } while (index_ < count && audio_->GetEntry(index_)->Path().empty());
    if (index_ >= count) {
        Finish(kComplete, std::string());
        return;
    }
    // previous_ is the last segment that was exported successfully, not simply the entry before
    // this one, since empty entries are skipped.
    const bool continues = heldFile_ && hasPrevious_ && ContinuesPreviousFile(previous_, *audio_->GetEntry(index_));
    // The old file is closed before the next dialog opens; the rest of the step then runs from the
    // kFileClosed handler.
    if (heldFile_ && !continues) {
        CloseHeldFileThen([this] { OpenSegmentDialog(false); });
        return;
    }
    OpenSegmentDialog(continues);
}

void ExportStatusDialog::OpenSegmentDialog(bool continues) {
    // A cancel during the close between two segments finds no segment dialog to abort and only
    // sets the flag, so it is honoured here. A file still in heldFile_ is closed by Finish.
    if (cancelRequested_) {
        Finish(kCancelled, std::string());
        return;
    }
    AviExportJob job;
    job.segment = *audio_->GetEntry(index_);
    // Borrowed, not owned: video_ must outlive the segment's dialog, which is why the destructor
    // resets that dialog first.
    job.videoList = video_.get();
    job.outputFolder = outputFolder_;
    job.includeVideo = true;
    job.framesPerSecond = kExportFramesPerSecond;
    // Null unless the segment continues the previous one. The file goes to the job here and comes
    // back in OnSegmentFinished, so it has one holder at a time.
    job.aviFile = continues ? heldFile_ : nullptr;
    heldFile_ = nullptr;  // the segment's dialog has it now
    // The engine's lines go into the process log (IAmLoggable is safe from
    // any thread; this dialog outlives the segment's).
    job.log = [this](const std::string& line) { Log(line, LogTypeDiagnostic); };
    segmentDialog_ = std::make_unique<SingleProgressDialog>(std::move(job), index_ + 1, audio_->GetCount(), this);
    segmentDialog_->ShareLogQueue(this);
    // Queued: the dialog is deleted after it has finished emitting.
    connect(segmentDialog_.get(), &QDialog::finished, this, [this](int) { OnSegmentFinished(); },
            Qt::QueuedConnection);
    // Not modal: the status window's Cancel must reach it while the
    // segment's dialog is up (a modal one would swallow the click).
    segmentDialog_->setWindowModality(Qt::NonModal);
    segmentDialog_->show();
}

void ExportStatusDialog::OnSegmentFinished() {
    // Emptying the member first means a cancel from now on finds no dialog to abort;
    // cancelRequested_ alone then stops the chain at the next segment.
    std::unique_ptr<SingleProgressDialog> dialog = std::move(segmentDialog_);
    if (!dialog) return;
    // Whatever the result, the dialog's file is held: it is continued or closed.
    heldFile_ = dialog->Job().aviFile;
    if (!dialog->Job().aviPath.empty()) aviFiles_.push_back(dialog->Job().aviPath);
    // Copied out, because the dialog is deleted before the result is used.
    const AviExportOutcome outcome = dialog->Outcome();
    const int32_t count = audio_->GetCount();
    dialog.reset();
    switch (outcome.result) {
        case AviExportOutcome::Result::kOk:
            previous_ = *audio_->GetEntry(index_);
            hasPrevious_ = true;
            NextSegment();
            break;
        case AviExportOutcome::Result::kAborted:
            Log(plat::Format(" * Export, aborted by the user in segment %d of %d", index_ + 1, count));
            Finish(kCancelled, std::string());
            break;
        case AviExportOutcome::Result::kFailed:
            // For the second of five segments this gives "segment 2 of 5: " and the reason, which
            // OnExportFinished puts after "Export process failed in ".
            Finish(kFailed, plat::Format("segment %d of %d: %s", index_ + 1, count, outcome.reason.c_str()));
            break;
    }
}

// Ends the export once any held file is closed. The phase changes first, so that a cancel during
// the close sets the flag and nothing more; it does not change the completion already decided.
void ExportStatusDialog::Finish(Completion completion, std::string reason) {
    phase_ = Phase::kFinishing;
    CloseHeldFileThen([this, completion, reason] {
        Completion result = completion;
        std::string why = reason;
        // An earlier close failure overrides success only. A cancelled or failed export keeps its
        // own completion and reason.
        if (result == kComplete && !closeFailure_.empty()) {
            result = kFailed;
            why = closeFailure_;
        }
        // The lock is released after the close, so the day stays held until the last file is done.
        recordingsLock_.reset();
        phase_ = Phase::kFinished;
        // Posted rather than called, so the result box opens from the message handler and not
        // inside the step that ended the export.
        plat::msg::PostMessage(target_.Id(), kExportFinishedMessage, static_cast<plat::msg::WParam>(result), 0,
                               plat::msg::Payload::Of(std::make_unique<std::string>(why)));
    });
}

// Runs next after the held file is closed. With no file, next runs at once inside this call, so a
// caller must do nothing after it that relies on the old state; the callers here return straight
// away.
void ExportStatusDialog::CloseHeldFileThen(std::function<void()> next) {
    if (!heldFile_) {
        next();
        return;
    }
    AviWriteHandle* file = heldFile_;
    // The file now belongs to the closing step alone, and neither the destructor nor a later call
    // can close it again.
    heldFile_ = nullptr;
    afterClose_ = std::move(next);
    const plat::msg::TargetId target = target_.Id();
    if (!closer_.Start("avi close", [target, file] {
            const int32_t result = CloseAviFile(file);
            plat::msg::PostMessage(target, kFileClosed, static_cast<plat::msg::WParam>(result), 0);
        })) {
        // No thread to spare: closing here is better than leaving the file unfinished.
        const int32_t result = CloseAviFile(file);
        // The same message as from the thread, so the result check and afterClose_ take one path
        // in both cases.
        plat::msg::PostMessage(target, kFileClosed, static_cast<plat::msg::WParam>(result), 0);
    }
}

void ExportStatusDialog::OnExportFinished(int completion, const std::string& reason) {
    std::string text;
    if (completion == kComplete)
        text = "Export process complete.";
    else if (completion == kFailed)
        text = "Export process failed in " + reason;
    else
        text = "Export process cancelled.";
    // Said what a cancel kept: the files written so far.
    if (completion == kCancelled && !aviFiles_.empty())
        text += plat::Format("\nIt stopped in segment %d of %d. The AVI files written until then are kept in '%s':",
                             index_ + 1, audio_ ? audio_->GetCount() : 0, outputFolder_.c_str()) +
                FileNames(aviFiles_);
    Log(" * Export, " + text, completion == kFailed ? LogTypeError : LogTypeBasicInfo);
    if (!quiet_)
        plat::gui::MessageBox(this, text, "", plat::gui::Buttons::Ok,
                              completion == kFailed ? plat::gui::Icon::Warning : plat::gui::Icon::Information);
    // done is called directly because reject returns without closing anything in kFinished.
    done(completion == kComplete ? QDialog::Accepted : QDialog::Rejected);
}

// True means the dialog still has work to stop or a file to close and will end by itself, through
// the finished signal. False means no segment is running and no file is being closed, so the
// caller may quit at once. quiet_ suppresses the result box, which would otherwise wait for an
// answer.
bool ExportStatusDialog::EndWithoutQuestion() {
    quiet_ = true;
    if (phase_ == Phase::kExporting || phase_ == Phase::kFinishing) {
        reject();
        return true;
    }
    cancelRequested_ = true;
    return false;
}

// Replaces the immediate close of QDialog: the flag is set in every phase, but the window closes
// here only when no step is running that would close it later.
void ExportStatusDialog::reject() {
    cancelRequested_ = true;
    switch (phase_) {
        case Phase::kCollecting:  // the listing reports soon; the dialog closes then
        case Phase::kConfirming:  // the question is open; the dialog closes when it returns
        case Phase::kFinishing:   // the file is being closed; the completion follows
        case Phase::kFinished:
            return;
        case Phase::kExporting:
            // The segment stops at its next step; its file is then closed.
            if (segmentDialog_) segmentDialog_->Abort();
            return;
        case Phase::kStarting:
            // The session is being asked for: the dialog closes after that.
            if (started_) return;
            break;
        case Phase::kChoosingFolder:
            break;
    }
    // Set before closing, so a second cancel returns from the switch instead of rejecting again.
    phase_ = Phase::kFinished;
    QDialog::reject();
}
