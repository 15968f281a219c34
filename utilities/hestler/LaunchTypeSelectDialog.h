#pragma once
#include <QDialog>
#include <QImage>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/gui/controls/ButtonFromImage.h"
#include "platform/gui/started_programs.h"
#include "platform/messages/qt_target.h"
#include "platform/proc/process.h"
#include "platform/sync/thread.h"
#include "utilities/hestler/RecordedJobInfo.h"

class QAction;
class QMenuBar;

namespace plat::gui {
class ChildExitWatcher;
class ControlWidget;
}  // namespace plat::gui

// Where the startup manager finds what it uses: the programs it starts and
// its files. The program passes its own folder and the settings folder;
// tests pass folders of their own.
struct HestlerPlaces {
    std::string programFolder;   // Ostravel, Pellucan, Drennick, Lumbrot
    std::string graphicsFolder;  // the logo and the button faces
    std::string settingsFile;    // HestlerSettings.xml
    std::string autoloadFile;    // vindrel_autoload.xml
};

// 133, the main window: "Open a session for recording or playback". Record
// picks or creates a job and starts the recorder and the player on it;
// Review picks a job and a day and opens it in the player or mixes it down.
// Every disk step (settings, the root scan, the autoload file, the process
// table) runs on a worker that posts its result back; the mix-down program
// is waited for through its exit descriptor. The buttons are disabled while
// a step runs. The program ends when the window closes (done()).
class LaunchTypeSelectDialog : public QDialog {
public:
    static constexpr int kRecordSession = 1008;
    static constexpr int kReviewSession = 1009;
    static constexpr int kSettings = 32771;
    static constexpr int kExit = 32772;
    // "&Hotkeys...": the hotkey editor, which asks for the job.
    static constexpr int kHotkeys = 32773;
    static constexpr const char* kTitle = "Open a session for recording or playback";
    // Fixed layout, so a user (or a script) finds the buttons in one place.
    static constexpr int kWidth = 440, kHeight = 360;
    static constexpr int kButtonWidth = 190, kButtonHeight = 60, kButtonBottomMargin = 20, kButtonSideMargin = 20;

    explicit LaunchTypeSelectDialog(HestlerPlaces places, QWidget* parent = nullptr);
    ~LaunchTypeSelectDialog() override;

    // Runs a command of the menu or a button, as a click would.
    void OnCommand(int id);
    bool IsBusy() const { return busy_; }
    const std::string& RootDataFolder() const { return root_; }
    const std::vector<RecordedJobInfo>& Jobs() const { return jobs_; }
    size_t StartedProgramCount() const { return started_.Count(); }
    // Today's date as the record flow uses it (tests fix it).
    void SetToday(std::function<void(int*, int*, int*)> today) { today_ = std::move(today); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    enum class Next { kNothing, kRecord, kReview };

    void BuildWindow();
    void SetBusy(bool busy);
    bool RunStep(const char* name, std::function<void(plat::msg::TargetId)> work);

    void OnSettingsLoaded(plat::msg::Payload& payload);
    void AskForDefaultFolder();
    void SaveRootAndScan(const std::string& root);
    void Scan(Next next);
    void OnScanned(plat::msg::Payload& payload);
    void MergeScan(JobScan& scan);

    void OnBnClickedRecordSession();
    void OpenRecordingChoice();
    void OnRecordDone(plat::msg::Payload& payload);
    void OnBnClickedReviewSession();
    void OpenReviewChoice();
    void ReviewJob(const std::string& description, bool exportRequested);
    void LaunchPlayerFor(const RecordedJobInfo& job, int year, int month, int day);
    void OnPlayerDone(plat::msg::Payload& payload);
    void ExportSessionAudio(const RecordedJobInfo& job, int year, int month, int day);
    void OnExportEnded();
    void OnSettings();
    void OnHotkeys();
    void EndProgram();

    HestlerPlaces places_;
    std::string root_;
    std::vector<RecordedJobInfo> jobs_;
    std::set<std::string> reported_;
    bool busy_ = false;
    bool ending_ = false;
    std::function<void(int*, int*, int*)> today_;

    plat::msg::QtTarget target_;
    plat::Thread worker_;
    QImage logo_;
    QMenuBar* menu_ = nullptr;
    QAction* settingsAction_ = nullptr;
    std::unique_ptr<plat::gui::ButtonFromImage> recordButton_, reviewButton_;
    plat::gui::ControlWidget* recordWidget_ = nullptr;
    plat::gui::ControlWidget* reviewWidget_ = nullptr;
    std::map<int, std::function<void()>> commands_;

    // Programs started, each reaped as it ends while the window runs; those
    // still running keep running after the window.
    plat::gui::StartedPrograms started_;
    // The mix-down program being waited for, and what it was asked.
    std::unique_ptr<plat::proc::ChildProcess> mixDown_;
    std::unique_ptr<plat::gui::ChildExitWatcher> mixDownWatch_;
    struct ExportRequest {
        std::string job, outputFolder;
        int year = 0, month = 0, day = 0;
    } export_;
};
