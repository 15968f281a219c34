/*
 * Runs one segment's export on a worker while the dialog shows how far it is. The first show
 * starts the worker; from there the two sides share the job and the abort flag, and everything
 * else comes back as posted messages. Progress messages redraw the bar and text, and the final one
 * stores the outcome, joins the worker and closes the dialog. Abort, Escape and the close box
 * merely raise the flag, so the dialog stays open until that final message arrives.
 */
#include "export/exporter/gui/SingleProgressDialog.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

#include "platform/fmt/c_format.h"

namespace {
// The dialog's own messages.
constexpr uint32_t kProgressMessage = 0x0401;
// Posted after the engine has returned, and so behind the progress messages of the run.
constexpr uint32_t kFinishedMessage = 0x0402;

// Seconds, copied into each message so that the GUI thread does not read the running job.
struct Progress {
    double written;
    double total;
};
}  // namespace

SingleProgressDialog::SingleProgressDialog(AviExportJob job, int32_t fileNumber, int32_t fileCount, QWidget* parent)
    : QDialog(parent),
      IAmLoggable("SingleProgressDialog"),
      job_(std::move(job)),
      fileNumber_(fileNumber),
      fileCount_(fileCount),
      target_(this) {
    // The engine sees the flag through this pointer, so the job must not be run after the dialog
    // is gone.
    job_.abortRequested = &abort_;
    setWindowTitle("Export Media");
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    progress_ = new QProgressBar(this);
    progress_->setObjectName("1009");
    progress_->setRange(0, 0);
    text_ = new QLabel(this);
    text_->setObjectName("1008");
    text_->setAlignment(Qt::AlignCenter);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    abortButton_ = new QPushButton("Abort", this);
    abortButton_->setObjectName("1021");
    abortButton_->setDefault(true);
    layout->addWidget(progress_);
    layout->addWidget(text_);
    layout->addWidget(abortButton_, 0, Qt::AlignCenter);
    connect(abortButton_, &QPushButton::clicked, this, [this] { Abort(); });
    // Shows the segment's own length until the engine reports its total.
    ShowProgress(0.0, job_.segment.endTime - job_.segment.startTime);
    if (parent) {
        // Takes the parent's width and top left corner but its own height, so the lower part of
        // the parent stays in view.
        const QRect area = parent->geometry();
        resize(area.width(), sizeHint().height());
        move(area.topLeft());
    }

    target_.On(kProgressMessage, [this](plat::msg::WParam, plat::msg::LParam, plat::msg::Payload& payload) {
        if (const auto* p = payload.As<Progress>()) ShowProgress(p->written, p->total);
        return intptr_t{0};
    });
    target_.On(kFinishedMessage, [this](plat::msg::WParam, plat::msg::LParam, plat::msg::Payload& payload) {
        if (auto* outcome = payload.As<AviExportOutcome>()) outcome_ = std::move(*outcome);
        // The result is the worker's last act: joining it now waits for no work.
        worker_.Join();
        // The outcome and this flag are set before done(), because done() lets exec() return and
        // the owner then reads both.
        finished_ = true;
        ShowProgress(outcome_.secondsWritten, outcome_.totalSeconds);
        done(outcome_.result == AviExportOutcome::Result::kOk ? QDialog::Accepted : QDialog::Rejected);
        return intptr_t{0};
    });
}

SingleProgressDialog::~SingleProgressDialog() {
    // A dialog destroyed while its worker runs stops the run first.
    abort_ = true;
    // The worker still uses job_, abort_ and target_, so it has to end before the members are
    // destroyed.
    worker_.Join();
}

void SingleProgressDialog::Abort() {
    abort_ = true;
    // Shows that the request was taken; the button stays off, since the flag is not lowered again.
    abortButton_->setEnabled(false);
}

// The bar counts whole seconds and the text shows the unrounded values. A sum of steps such as
// 2.9999999 would be cut to 2; with 1e-6 added it gives 3. A negative total counts as 0, and a
// total beyond the int range is capped before the cast, which would otherwise be undefined. A
// total under one second gives the range 0 to 0, which Qt draws as a busy bar.
void SingleProgressDialog::ShowProgress(double secondsWritten, double totalSeconds) {
    const double total = std::max(totalSeconds, 0.0);
    const double capped = std::min(total, static_cast<double>(std::numeric_limits<int>::max()));
    progress_->setRange(0, static_cast<int>(capped));
    // Whole seconds, allowing for the rounding of sums of step lengths.
    progress_->setValue(static_cast<int>(std::min(std::max(secondsWritten + 1e-6, 0.0), capped)));
    text_->setText(QString::fromStdString(plat::Format("%.3f of %.3f seconds written.    File %d of %d",
                                                       secondsWritten, totalSeconds, fileNumber_, fileCount_)));
}

void SingleProgressDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (started_) return;
    started_ = true;
    // Logged before the worker starts, so this line comes ahead of the engine's lines for the
    // segment.
    Log(plat::Format("Starting export process. Channel0 file = '%s'", job_.segment.Path().c_str()), LogTypeBasicInfo);
    // With no worker no final message will come, so the failure outcome is filled in and the
    // dialog ended here.
    if (!worker_.Start("avi export", [this] { ExportSegmentToAvi(); })) {
        outcome_.result = AviExportOutcome::Result::kFailed;
        outcome_.reason = "ERROR: the export worker could not be started";
        finished_ = true;
        done(QDialog::Rejected);
    }
}

// Runs on the worker. The progress callback holds the target's id, not the dialog, and hands each
// report over as its own heap object.
void SingleProgressDialog::ExportSegmentToAvi() {
    const plat::msg::TargetId target = target_.Id();
    job_.progress = [target](double written, double total) {
        plat::msg::PostMessage(target, kProgressMessage, 0, 0,
                               plat::msg::Payload::Of(std::make_unique<Progress>(Progress{written, total})));
    };
    AviExportEngine engine;
    auto outcome = std::make_unique<AviExportOutcome>(engine.ExportSegmentToAvi(job_));
    plat::msg::PostMessage(target, kFinishedMessage, 0, 0, plat::msg::Payload::Of(std::move(outcome)));
}

bool SingleProgressDialog::WriteVideoFrameForTime(HxvFileReader& reader, VideoFrameHolder& previous,
                                                  VideoFrameHolder& current, double targetTime,
                                                  AviWriteHandle* aviFile, int64_t* framesWritten) {
    return AviExportEngine::WriteVideoFrameForTime(reader, previous, current, targetTime, aviFile, framesWritten);
}

void SingleProgressDialog::reject() {
    // Escape: the run is asked to stop; the dialog ends with its result.
    if (!finished_) {
        Abort();
        return;
    }
    QDialog::reject();
}

// Ignoring the event keeps the window open; otherwise it would vanish while the worker is still
// writing.
void SingleProgressDialog::closeEvent(QCloseEvent* event) {
    if (!finished_) {
        Abort();
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
