#pragma once
#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CommonLibrary/IAmLoggable.h"
#include "export/exporter/ExportWorkflow.h"
#include "platform/messages/qt_target.h"
#include "platform/sync/thread.h"

struct AviWriteHandle;
class SingleProgressDialog;

// "Export Status", the exporter's one window and the conductor of a day's
// export: it asks for the session when none was given (Export Parameters),
// lists the day's segment files, asks whether to export the announced total,
// asks for an output folder and exports the day segment by segment, one
// "Export Media" dialog after another. A segment that starts less than 5 s
// after the previous one ended continues the previous AVI file; otherwise
// that file is closed and the segment starts a new one.
//
// Everything runs as steps on the GUI thread, which waits on nothing: the
// listing, each segment's export and every closing of an AVI file run on
// workers that post their results. Every AVI file left behind is closed,
// whatever ended the export. The completion message (0x40A) says "Export
// process complete." only when every segment was written, "Export process
// cancelled." after No, Abort or Cancel, and names the segment and the
// reason when one failed; the dialog then closes.
class ExportStatusDialog : public QDialog, public IAmLoggable {
public:
    static constexpr uint32_t kExportFinishedMessage = 0x040A;  // WM_USER + 10
    enum Completion : int { kCancelled = 0, kComplete = 1, kFailed = 2 };
    enum class Phase { kStarting, kCollecting, kConfirming, kChoosingFolder, kExporting, kFinishing, kFinished };
    static constexpr const char* kOutputPickerTitle = "Select an output folder to export to";
    // The picker opens where the output folder was chosen last.
    static constexpr const char* kOutputFolders = "ExporterOutput";

    explicit ExportStatusDialog(ExportSession session, QWidget* parent = nullptr);
    // The session is read from the exporter's settings file (on a worker)
    // once the window is shown; a file that cannot be read gives none.
    explicit ExportStatusDialog(std::string settingsFile, QWidget* parent = nullptr);
    ~ExportStatusDialog() override;

    const ExportSession& Session() const { return session_; }
    double TotalRecordedSeconds() const { return totalSeconds_; }
    Phase CurrentPhase() const { return phase_; }
    const std::string& OutputFolder() const { return outputFolder_; }
    // The AVI files this export created, in order.
    const std::vector<std::string>& AviFiles() const { return aviFiles_; }
    // The export dialog of the segment being written, or null.
    SingleProgressDialog* SegmentDialog() const { return segmentDialog_.get(); }

    // Cancel, Escape and the close box: before the export, the dialog
    // closes (once a running listing has reported); during it, the current
    // segment is aborted, its AVI file closed, and the dialog ends with
    // "Export process cancelled.".
    void reject() override;
    // The program is being ended from outside: as Cancel, without the
    // closing message. True when the dialog is still finishing its files
    // and ends by itself once they are closed; false when nothing is left
    // to finish (the caller may end the program at once).
    bool EndWithoutQuestion();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Begin();
    void OnSession();
    void StartScan();
    void OnScanned(DayScan scan);
    void Confirm();
    void StartExport();
    void NextSegment();
    void OpenSegmentDialog(bool continues);
    void OnSegmentFinished();
    // Ends the export: closes the held file, then posts the completion.
    void Finish(Completion completion, std::string reason);
    // Closes the held AVI file on a worker, then runs next on the GUI thread.
    void CloseHeldFileThen(std::function<void()> next);
    void OnExportFinished(int completion, const std::string& reason);

    ExportSession session_;
    std::string settingsFile_;
    bool readSettings_ = false;
    Phase phase_ = Phase::kStarting;
    bool started_ = false;
    bool cancelRequested_ = false;
    bool quiet_ = false;
    double totalSeconds_ = 0.0;
    std::string outputFolder_;
    std::unique_ptr<RecordingsLock> recordingsLock_;
    std::unique_ptr<AudioSegmentTimeCollection> audio_;
    std::unique_ptr<AudioSegmentTimeCollection> video_;
    int32_t index_ = -1;  // the audio entry being exported
    bool hasPrevious_ = false;
    AudioSegmentEntry previous_;  // the last segment written
    AviWriteHandle* heldFile_ = nullptr;  // the open AVI file the next segment may continue
    std::string closeFailure_;
    std::unique_ptr<SingleProgressDialog> segmentDialog_;
    std::vector<std::string> aviFiles_;
    std::function<void()> afterClose_;
    plat::msg::QtTarget target_;
    plat::Thread scanner_;
    plat::Thread closer_;
};
