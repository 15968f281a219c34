#pragma once
#include <QDialog>
#include <atomic>
#include <cstdint>
#include <memory>

#include "CommonLibrary/IAmLoggable.h"
#include "export/exporter/AviExportEngine.h"
#include "platform/messages/qt_target.h"
#include "platform/sync/thread.h"

class QLabel;
class QProgressBar;
class QPushButton;

// "Export Media": the export of one audio segment into its AVI file, with a
// progress bar, the text "<s> of <total> seconds written.    File i of n"
// every tenth step, and an "Abort" button. The export runs on the dialog's
// worker, which posts its progress and its result to the dialog and never
// touches a widget; the GUI thread reads no file and waits for nothing:
// Abort (and Escape and the close box, which act as Abort) only sets the
// flag the worker tests before each step, and the dialog ends when the
// worker's result arrives (accepted for OK, rejected for an abort or a
// failure, whose reason Outcome() keeps). Its log lines go where its owner
// shares its log queue (ShareLogQueue); without one they are dropped.
class SingleProgressDialog : public QDialog, public IAmLoggable {
public:
    // job.abortRequested is set to the dialog's own flag.
    SingleProgressDialog(AviExportJob job, int32_t fileNumber, int32_t fileCount, QWidget* parent = nullptr);
    ~SingleProgressDialog() override;

    // The job as the run left it (the AVI file to continue or close).
    AviExportJob& Job() { return job_; }
    const AviExportOutcome& Outcome() const { return outcome_; }
    bool Finished() const { return finished_; }
    // Sets the abort flag, as the button does.
    void Abort();

    // The worker's body: the engine's run over the job.
    void ExportSegmentToAvi();
    static bool WriteVideoFrameForTime(HxvFileReader& reader, VideoFrameHolder& previous, VideoFrameHolder& current,
                                       double targetTime, AviWriteHandle* aviFile, int64_t* framesWritten);

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void ShowProgress(double secondsWritten, double totalSeconds);

    AviExportJob job_;
    AviExportOutcome outcome_;
    const int32_t fileNumber_;
    const int32_t fileCount_;
    std::atomic<bool> abort_{false};
    bool started_ = false;
    bool finished_ = false;
    QProgressBar* progress_ = nullptr;
    QLabel* text_ = nullptr;
    QPushButton* abortButton_ = nullptr;
    plat::msg::QtTarget target_;
    plat::Thread worker_;
};
