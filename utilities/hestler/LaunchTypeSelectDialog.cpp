/*
 * Runs the start-up window from which a recording, a review or an export is begun. Reading
 * settings, scanning folders and starting the recorder or player go through RunStep to one worker
 * thread, which works on copies and posts its result to target_; the handler then joins the
 * worker, lifts the busy state and takes the next step. Recording and review both scan again
 * first, and OnScanned opens the matching dialog. The jobs found collect in jobs_, which the
 * dialogs read. An export instead starts a child process from the window itself and waits for its
 * exit through a watcher.
 */
#include "utilities/hestler/LaunchTypeSelectDialog.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <ctime>

#include "CommonLibrary/MixDownOutcome.h"
#include "platform/fs/path.h"
#include "platform/gui/child_exit_watcher.h"
#include "platform/gui/controls/control_widget.h"
#include "platform/gui/message_box.h"
#include "platform/gui/remembered_folders.h"
#include "platform/gui/painter_canvas.h"
#include "platform/gui/window_shape.h"
#include "platform/gui/artwork_sizes.h"
#include "utilities/hestler/HestlerLaunch.h"
#include "utilities/hestler/HestlerSettings.h"
#include "utilities/hestler/JobDialogs.h"
#include "utilities/hestler/JobTexts.h"
#include "utilities/hestler/RootFolderDialogs.h"

namespace {

// Results the worker posts back.
constexpr uint32_t kSettingsLoaded = 1;
constexpr uint32_t kScanned = 2;
constexpr uint32_t kRecordDone = 3;
constexpr uint32_t kPlayerDone = 4;
// Posted by the export's exit watcher, not by the worker, and without a payload.
constexpr uint32_t kMixDownEnded = 5;

constexpr const char* kPickFolderTitle = "Please, select a folder";
// The export's folder picker opens where its folder was chosen last.
constexpr const char* kExportFolders = "HestlerExportTo";

// What a scan step hands back. saved starts as true because a plain scan saves nothing and must
// not raise a warning; next carries a Next as an int through the worker to OnScanned.
struct ScanResult {
    bool saved = true;
    std::string saveProblem;
    JobScan scan;
    std::set<std::string> reported;
    int next = 0;
};

// tm_year counts from 1900 and tm_mon from 0, so February 2024 arrives as 124 and 1 and leaves as
// 2024 and 2.
void LocalToday(int* year, int* month, int* day) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    *year = local.tm_year + 1900;
    *month = local.tm_mon + 1;
    *day = local.tm_mday;
}

std::shared_ptr<const plat::gui::CanvasImage> Picture(const std::string& folder, const char* name) {
    return std::make_shared<plat::gui::QtCanvasImage>(plat::gui::LoadPicture(plat::path::Join(folder, name)));
}

// Opens a dialog window-modally (the event loop keeps turning) and hands
// its result to done; the dialog is deleted after.
template <class D>
void OpenDialog(D* dialog, std::function<void(D*, int)> done) {
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog is its own context object, so the connection ends with it. done can still read
    // the dialog, because WA_DeleteOnClose leaves the deletion to the event loop.
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done](int result) { done(dialog, result); });
    dialog->open();
}

}  // namespace

LaunchTypeSelectDialog::LaunchTypeSelectDialog(HestlerPlaces places, QWidget* parent)
    : QDialog(parent), places_(std::move(places)), today_(LocalToday) {
    setObjectName("133");
    setWindowTitle(kTitle);
    target_.On(kSettingsLoaded, [this](plat::msg::WParam, plat::msg::LParam, plat::msg::Payload& p) {
        OnSettingsLoaded(p);
        return intptr_t{0};
    });
    target_.On(kScanned, [this](plat::msg::WParam, plat::msg::LParam, plat::msg::Payload& p) {
        OnScanned(p);
        return intptr_t{0};
    });
    target_.On(kRecordDone, [this](plat::msg::WParam, plat::msg::LParam, plat::msg::Payload& p) {
        OnRecordDone(p);
        return intptr_t{0};
    });
    target_.On(kPlayerDone, [this](plat::msg::WParam, plat::msg::LParam, plat::msg::Payload& p) {
        OnPlayerDone(p);
        return intptr_t{0};
    });
    target_.On(kMixDownEnded, [this](plat::msg::WParam, plat::msg::LParam, plat::msg::Payload&) {
        OnExportEnded();
        return intptr_t{0};
    });
    // The two buttons and the menu entries send the same ids through OnCommand, so this table is
    // the one place that ties an id to its action.
    commands_[kRecordSession] = [this] { OnBnClickedRecordSession(); };
    commands_[kReviewSession] = [this] { OnBnClickedReviewSession(); };
    commands_[kSettings] = [this] { OnSettings(); };
    commands_[kHotkeys] = [this] { OnHotkeys(); };
    commands_[kExit] = [this] { EndProgram(); };
    // Has to come before the first RunStep, because SetBusy reaches the buttons, their widgets and
    // the Settings action.
    BuildWindow();

    // The settings are read off the window's thread; the start-up goes on
    // when they arrive.
    const std::string settingsFile = places_.settingsFile;
    // The path is captured by value and this is not captured, so the thread touches no member of
    // the window.
    RunStep("HestlerSettings", [settingsFile](plat::msg::TargetId target) {
        auto loaded = std::make_unique<hestlersettings::Loaded>(hestlersettings::Load(settingsFile));
        plat::msg::PostMessage(target, kSettingsLoaded, 0, 0, plat::msg::Payload::Of(std::move(loaded)));
    });
}

LaunchTypeSelectDialog::~LaunchTypeSelectDialog() {
    // A step still running is waited for, so no thread outlives the window. The watcher holds a
    // bare pointer to mixDown_ and posts to target_, so it goes before either of them is
    // destroyed.
    worker_.Join();
    mixDownWatch_.reset();
}

void LaunchTypeSelectDialog::BuildWindow() {
    setFixedSize(kWidth, kHeight);
    menu_ = new QMenuBar(this);
    QMenu* options = menu_->addMenu("Options");
    settingsAction_ = options->addAction("&Settings");
    settingsAction_->setData(kSettings);
    options->addAction("&Hotkeys...")->setData(kHotkeys);
    QAction* exit = options->addAction("E&xit");
    exit->setData(kExit);
    // One connection serves the whole menu: each action carries its command id as data.
    connect(options, &QMenu::triggered, this, [this](QAction* action) { OnCommand(action->data().toInt()); });
    menu_->setGeometry(0, 0, kWidth, menu_->sizeHint().height());

    const std::string graphics = places_.graphicsFolder;
    logo_ = plat::gui::LoadPicture(plat::path::Join(graphics, artwork::kHestlerLogoFile));
    // Both buttons draw the same two pictures: read and decoded once.
    const auto buttonUp = Picture(graphics, artwork::kHestlerButtonFile);
    const auto buttonDown = Picture(graphics, artwork::kHestlerButtonPressedFile);
    // The click handler outlives this call, so it copies id, while makeButton itself may refer to
    // the locals around it. The member unique_ptr owns the button; the widget is a child of the
    // window and only gets a pointer to it.
    auto makeButton = [&](int id, const char* text, std::unique_ptr<plat::gui::ButtonFromImage>* button,
                          plat::gui::ControlWidget** widget, int x) {
        *button = std::make_unique<plat::gui::ButtonFromImage>([this, id] { OnCommand(id); });
        (*button)->SetImages(buttonUp, buttonDown);
        (*button)->SetText(text);
        (*button)->SetFont("Sans", 12);
        *widget = new plat::gui::ControlWidget(button->get(), this);
        (*widget)->setObjectName(QString::number(id));
        (*widget)->setGeometry(x, kHeight - kButtonBottomMargin - kButtonHeight, kButtonWidth, kButtonHeight);
        (*widget)->setCursor(Qt::PointingHandCursor);
    };
    makeButton(kRecordSession, "Record A Session", &recordButton_, &recordWidget_, kButtonSideMargin);
    makeButton(kReviewSession, "Review An Existing Session", &reviewButton_, &reviewWidget_,
               kWidth - kButtonSideMargin - kButtonWidth);
}

void LaunchTypeSelectDialog::paintEvent(QPaintEvent*) {
    // The logo fills the area from 2 pixels inside the top-left corner (below
    // the menu) down to 12 pixels above the buttons, less a pixel all round.
    const int top = menu_->geometry().bottom() + 1 + 2;
    // QRect::bottom() is the last row inside the menu: for a menu 25 pixels high it is 24, and top
    // is 27. With the buttons at y 200 the area is 200 - 12 - 27 = 161 high and ends at row 187,
    // which leaves 12 rows free above them.
    const QRect area(2, top, width() - 4, recordWidget_->y() - 12 - top);
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    // The one-pixel inset takes 2 from each dimension, so a smaller area would have nothing left
    // to draw into. Without a logo the window shows its plain background.
    if (!logo_.isNull() && area.width() > 2 && area.height() > 2) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(area.adjusted(1, 1, -1, -1), logo_);
    }
}

void LaunchTypeSelectDialog::OnCommand(int id) {
    // Exit works even during a step or an export. The other commands are dropped while busy,
    // including Hotkeys, whose menu entry SetBusy leaves enabled.
    if (id != kExit && busy_) return;
    auto it = commands_.find(id);
    if (it != commands_.end()) it->second();
}

void LaunchTypeSelectDialog::SetBusy(bool busy) {
    busy_ = busy;
    for (auto* button : {recordButton_.get(), reviewButton_.get()}) button->SetEnabled(!busy);
    // The image buttons are drawn by their ControlWidgets, so those are repainted to show the new
    // state.
    recordWidget_->Repaint();
    reviewWidget_->Repaint();
    settingsAction_->setEnabled(!busy);
}

// Runs work on the worker thread and keeps the window busy until the handler for its result calls
// SetBusy(false). work gets the target's id to post to and has to post exactly one result, or the
// window stays busy. When the thread cannot start, nothing is posted: the busy state is lifted
// here, the user is told, and the chain of steps ends.
bool LaunchTypeSelectDialog::RunStep(const char* name, std::function<void(plat::msg::TargetId)> work) {
    // The one worker is used again for each step, so an earlier thread has to be finished before
    // Start.
    worker_.Join();
    SetBusy(true);
    const plat::msg::TargetId target = target_.Id();
    if (worker_.Start(name, [work, target] { work(target); })) return true;
    SetBusy(false);
    plat::gui::MessageBox(this, "The startup manager could not start a worker thread.", "", plat::gui::Buttons::Ok,
                          plat::gui::Icon::Error);
    return false;
}

void LaunchTypeSelectDialog::OnSettingsLoaded(plat::msg::Payload& payload) {
    // Posting was the last thing the worker did, so this wait is short. The busy state is lifted
    // before the next step, which sets it again.
    worker_.Join();
    SetBusy(false);
    const auto* loaded = payload.As<hestlersettings::Loaded>();
    if (!loaded->setAside.empty()) {
        plat::gui::MessageBox(this, "The settings file could not be read. It was kept as " + loaded->setAside + ".",
                              "", plat::gui::Buttons::Ok, plat::gui::Icon::Warning);
    }
    root_ = loaded->root;
    if (root_.empty()) {
        AskForDefaultFolder();
        return;
    }
    // Fills jobs_ at start-up without opening a dialog.
    Scan(Next::kNothing);
}

void LaunchTypeSelectDialog::AskForDefaultFolder() {
    const std::string fallback = hestlersettings::DefaultRootFolder();
    // Yes takes the default folder at once. After No, a cancelled folder dialog or an empty choice
    // comes back to the same default, so each answer leads to a save and a scan.
    if (plat::gui::MessageBox(this, DefaultFolderQuestion(fallback), "", plat::gui::Buttons::YesNo,
                              plat::gui::Icon::Question) == plat::gui::kIdYes) {
        SaveRootAndScan(fallback);
        return;
    }
    OpenDialog<SelectRootFolderDialog>(new SelectRootFolderDialog(root_, this),
                                       [this, fallback](SelectRootFolderDialog* d, int result) {
                                           const std::string chosen =
                                               result == QDialog::Accepted ? d->Folder() : std::string();
                                           SaveRootAndScan(chosen.empty() ? fallback : chosen);
                                       });
}

void LaunchTypeSelectDialog::SaveRootAndScan(const std::string& root) {
    // Set before the save is tried, so the chosen folder is used for this run even when the
    // settings file cannot be written; OnScanned then shows the reason.
    root_ = root;
    const std::string settingsFile = places_.settingsFile;
    std::vector<std::string> known;
    // MergeScan appends what the scan added without looking for duplicates, so the scan is given
    // the names already held.
    for (const RecordedJobInfo& job : jobs_) known.push_back(job.description);
    std::set<std::string> reported = reported_;
    RunStep("HestlerSave", [settingsFile, root, known, reported](plat::msg::TargetId target) {
        auto result = std::make_unique<ScanResult>();
        // Saving comes before scanning because SaveRoot also creates the folder that is scanned.
        result->saved = hestlersettings::SaveRoot(settingsFile, root, &result->saveProblem);
        result->reported = reported;
        result->scan = ScanRecordedJobs(root, known, &result->reported);
        plat::msg::PostMessage(target, kScanned, 0, 0, plat::msg::Payload::Of(std::move(result)));
    });
}

void LaunchTypeSelectDialog::Scan(Next next) {
    const std::string root = root_;
    std::vector<std::string> known;
    for (const RecordedJobInfo& job : jobs_) known.push_back(job.description);
    std::set<std::string> reported = reported_;
    const int nextStep = static_cast<int>(next);
    RunStep("HestlerScan", [root, known, reported, nextStep](plat::msg::TargetId target) {
        auto result = std::make_unique<ScanResult>();
        result->reported = reported;
        result->scan = ScanRecordedJobs(root, known, &result->reported);
        result->next = nextStep;
        plat::msg::PostMessage(target, kScanned, 0, 0, plat::msg::Payload::Of(std::move(result)));
    });
}

void LaunchTypeSelectDialog::OnScanned(plat::msg::Payload& payload) {
    worker_.Join();
    SetBusy(false);
    auto* result = payload.As<ScanResult>();
    // The set makes a round trip: copied to the worker, handed to the scan by pointer, and stored
    // here again. The two threads therefore do not share it.
    reported_ = result->reported;
    // Merged before the switch, because the dialogs opened there show jobs_.
    MergeScan(result->scan);
    if (!result->saved) {
        plat::gui::MessageBox(this, result->saveProblem, "", plat::gui::Buttons::Ok, plat::gui::Icon::Warning);
    }
    switch (static_cast<Next>(result->next)) {
        case Next::kRecord:
            OpenRecordingChoice();
            break;
        case Next::kReview:
            OpenReviewChoice();
            break;
        case Next::kNothing:
            break;
    }
}

void LaunchTypeSelectDialog::MergeScan(JobScan& scan) {
    // Growing the vector can move its elements, so a pointer or reference to a job must not be
    // kept across a scan; ReviewJob keeps an index instead.
    for (RecordedJobInfo& job : scan.added) jobs_.push_back(std::move(job));
}

void LaunchTypeSelectDialog::OnBnClickedRecordSession() { Scan(Next::kRecord); }

void LaunchTypeSelectDialog::OpenRecordingChoice() {
    OpenDialog<OpenSessionForRecordingDialog>(
        new OpenSessionForRecordingDialog(&jobs_, this), [this](OpenSessionForRecordingDialog* d, int result) {
            if (result != QDialog::Accepted) return;
            int year = 0, month = 0, day = 0;
            // The date is read when the choice is accepted, so a dialog left open past midnight
            // records under the new day.
            today_(&year, &month, &day);
            // Copied to locals first: naming places_ or root_ inside the [=] lambda would capture
            // this and let the thread read the window's members.
            const HestlerPlaces places = places_;
            const std::string root = root_, job = d->Description();
            RunStep("HestlerRecord", [=](plat::msg::TargetId target) {
                auto launched = std::make_unique<hestlerlaunch::RecordResult>(hestlerlaunch::LaunchRecorderAndPlayer(
                    places.programFolder, root, job, year, month, day, places.autoloadFile));
                plat::msg::PostMessage(target, kRecordDone, 0, 0, plat::msg::Payload::Of(std::move(launched)));
            });
        });
}

void LaunchTypeSelectDialog::OnRecordDone(plat::msg::Payload& payload) {
    worker_.Join();
    SetBusy(false);
    auto* result = payload.As<hestlerlaunch::RecordResult>();
    // Both children are handed over before a message or a return, so they are kept whether the
    // window stays open or not.
    started_.Add(std::move(result->recorder));
    started_.Add(std::move(result->player));
    if (!result->message.empty()) {
        plat::gui::MessageBox(this, result->message, "", plat::gui::Buttons::Ok,
                              result->outcome == hestlerlaunch::RecordOutcome::kRecorderRunning
                                  ? plat::gui::Icon::None
                                  : plat::gui::Icon::Error);
    }
    // Once the recorder runs the program has done its part; refused, or
    // with a recorder that could not start, it stays open (the message said
    // why), so the user can close the other recorder and press Record again.
    if (result->outcome == hestlerlaunch::RecordOutcome::kRecorderRunning ||
        result->outcome == hestlerlaunch::RecordOutcome::kRecorderFailed)
        return;
    // Reached for every other outcome, even when a message was shown first.
    EndProgram();
}

void LaunchTypeSelectDialog::OnBnClickedReviewSession() { Scan(Next::kReview); }

void LaunchTypeSelectDialog::OpenReviewChoice() {
    OpenDialog<SessionListDialog>(new SessionListDialog(&jobs_, jobtexts::ReviewTitle(root_), this),
                                  [this](SessionListDialog* d, int result) {
                                      if (result != QDialog::Accepted) return;
                                      ReviewJob(d->Description(), d->ExportRequested());
                                  });
}

void LaunchTypeSelectDialog::ReviewJob(const std::string& description, bool exportRequested) {
    const auto job = std::find_if(jobs_.begin(), jobs_.end(),
                                  [&](const RecordedJobInfo& j) { return j.description == description; });
    if (job == jobs_.end()) return;
    // The index outlives a move of the vector's elements where the iterator would not, and it is
    // checked again when the day dialog ends. The dialog itself gets a pointer to the job but
    // copies the days in its constructor.
    const size_t index = static_cast<size_t>(job - jobs_.begin());
    OpenDialog<DateSelectByListDialog>(
        new DateSelectByListDialog(&*job, this,
                                   exportRequested ? DateSelectByListDialog::kExportTitle
                                                   : DateSelectByListDialog::kPlaybackTitle),
        [this, index, exportRequested](DateSelectByListDialog* d, int result) {
            if (result != QDialog::Accepted || index >= jobs_.size()) return;
            const DateSelectByListDialog::Day day = d->Chosen();
            // No day chosen: there is nothing to open.
            if (day.year == 0) return;
            if (exportRequested) {
                ExportSessionAudio(jobs_[index], day.year, day.month, day.day);
            } else {
                LaunchPlayerFor(jobs_[index], day.year, day.month, day.day);
            }
        });
}

void LaunchTypeSelectDialog::LaunchPlayerFor(const RecordedJobInfo& job, int year, int month, int day) {
    const HestlerPlaces places = places_;
    // The job's own root is used here, not root_.
    const std::string root = job.root, description = job.description;
    RunStep("HestlerPlayer", [=](plat::msg::TargetId target) {
        auto started = std::make_unique<hestlerlaunch::StartResult>(
            hestlerlaunch::LaunchPlayer(places.programFolder, root, description, year, month, day, places.autoloadFile));
        plat::msg::PostMessage(target, kPlayerDone, 0, 0, plat::msg::Payload::Of(std::move(started)));
    });
}

void LaunchTypeSelectDialog::OnPlayerDone(plat::msg::Payload& payload) {
    worker_.Join();
    SetBusy(false);
    auto* result = payload.As<hestlerlaunch::StartResult>();
    // No child means the player did not start: the window stays open with the reason. Otherwise
    // the program ends.
    if (!result->child) {
        // The user may choose again.
        plat::gui::MessageBox(this, result->message, "", plat::gui::Buttons::Ok, plat::gui::Icon::Error);
        return;
    }
    started_.Add(std::move(result->child));
    EndProgram();
}

void LaunchTypeSelectDialog::ExportSessionAudio(const RecordedJobInfo& job, int year, int month, int day) {
    std::string output;
    // A cancelled choice exports nothing.
    if (!plat::gui::PickFolderFor(this, kPickFolderTitle, kExportFolders, &output) || output.empty()) return;
    // Kept for the message in OnExportEnded, which runs long after job and output are out of
    // reach.
    export_ = ExportRequest{job.description, output, year, month, day};
    hestlerlaunch::StartResult started = hestlerlaunch::StartMixDown(
        places_.programFolder, hestlerlaunch::MixDownArguments(job.root, job.description, year, month, day, output));
    if (!started.child) {
        plat::gui::MessageBox(this, started.message, "", plat::gui::Buttons::Ok, plat::gui::Icon::Error);
        return;
    }
    mixDown_ = std::move(started.child);
    // Set only once the child runs, so the returns above leave the window usable; OnExportEnded
    // lifts it.
    SetBusy(true);
    // The callback only posts. OnExportEnded destroys the watcher, which must not happen from
    // inside the watcher's own callback.
    mixDownWatch_ = std::make_unique<plat::gui::ChildExitWatcher>(mixDown_.get(), [this] {
        plat::msg::PostMessage(target_.Id(), kMixDownEnded, 0, 0);
    });
}

void LaunchTypeSelectDialog::OnExportEnded() {
    // The order matters: the watcher points at the child and goes first, then the exit code and
    // output are read, and only then is the child released.
    mixDownWatch_.reset();
    if (!mixDown_) return;
    const int code = mixDown_->ExitCode();
    const std::string written = mixdownoutcome::WrittenPath(mixDown_->TakeOutput());
    mixDown_.reset();
    SetBusy(false);
    // Once the window is closing the outcome is not shown, so no message box opens over it.
    if (ending_) return;
    const mixdownoutcome::Message message = mixdownoutcome::ExportMessage(
        code, export_.job, export_.year, export_.month, export_.day, export_.outputFolder, written);
    using mixdownoutcome::Severity;
    plat::gui::MessageBox(this, message.text, windowTitle().toStdString(), plat::gui::Buttons::Ok,
                          message.severity == Severity::kSuccess   ? plat::gui::Icon::Information
                          : message.severity == Severity::kWarning ? plat::gui::Icon::Warning
                                                                   : plat::gui::Icon::Error);
}

void LaunchTypeSelectDialog::OnSettings() {
    OpenDialog<SettingsDialog>(new SettingsDialog(root_, this), [this](SettingsDialog* d, int result) {
        // Choosing the same folder again changes nothing and starts no scan.
        if (result != QDialog::Accepted || d->Folder() == root_) return;
        // The old jobs belong to the former root. Left in place they would stay in the lists, and
        // their names would go to the scan as known, so a job of the same name under the new root
        // could be missed.
        jobs_.clear();
        SaveRootAndScan(d->Folder());
    });
}

void LaunchTypeSelectDialog::OnHotkeys() {
    hestlerlaunch::StartResult started = hestlerlaunch::StartHotkeyEditor(places_.programFolder);
    if (!started.child) {
        plat::gui::MessageBox(this, started.message, "", plat::gui::Buttons::Ok, plat::gui::Icon::Error);
        return;
    }
    // The editor runs beside this window, which stays open and is not made busy.
    started_.Add(std::move(started.child));
}

void LaunchTypeSelectDialog::EndProgram() {
    // A second call does nothing, so accept() runs once even if Exit is chosen while another path
    // is ending the program.
    if (ending_) return;
    ending_ = true;
    accept();
}

void LaunchTypeSelectDialog::closeEvent(QCloseEvent* event) {
    // Closing by the window frame does not go through EndProgram, so the flag is set here too; an
    // export that ends afterwards then stays silent.
    ending_ = true;
    QDialog::closeEvent(event);
}
