#pragma once
#include <QMenu>
#include <QPointer>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/bus/suite_bus.h"
#include "platform/input/foot_pedal.h"
#include "platform/messages/queue_target.h"
#include "platform/sync/event.h"
#include "platform/sync/thread.h"
#include "platform/time/engine_clock.h"
#include "player/AnnotationSearch.h"
#include "player/ChannelStrip.h"
#include "player/PlaybackTimeline.h"
#include "player/PlayerSession.h"
#include "player/PlayerConfiguration.h"
#include "player/SpeedControl.h"
#include "player/kit/TimeSliderModel.h"
#include "player/PlayerOperation.h"
#include "player/PlayerProgressDialog.h"
#include "player/kit/Win32_AudioChannelControl.h"
#include "player/kit/Win32_BasicWindow.h"
#include "player/kit/Win32_VideoDisplayWindow.h"
#include "player/kit/Win32_WindowlessButton.h"
#include "player/kit/Win32_WindowlessTextDisplay.h"
#include "player/kit/chxAnnotationsList.h"

class AnnotationDesk;
struct SealerState;
struct CopyOutcome;
namespace plat::proc {
class ChildProcess;
}
namespace plat::gui {
class ChildExitWatcher;
}
class PedalJog;
class QLineEdit;
struct ChosenSession;
class Win32AudioVideoPlayer;
class PlaybackFeeder;
class PlaybackCallbacks;
class Win32_WindowlessTimeSlider;

// The player's main window and the hub of the program: a skinned kit window
// whose buttons and labels are windowless controls painted through one
// off-screen image, two entry fields, the annotation list, the video window
// on its right edge, the speed popup and the popup menus.
//
// It owns every thread it starts (feeder, jog, tick): each is started in
// Initialize and stopped and joined by Shutdown, the one close path that
// the close button, Exit and the recorder's stop broadcast all take, and
// again by the destructor should Shutdown not have run. The window is a
// client of commands and posted snapshots: threads reach it only through
// messages posted to its target.
class VindrelUserInterface : public Win32_BasicWindow {
public:
    static constexpr const char* kBackgroundImage = "Graphics\\Vindrel_wAnnotator.png";
    static constexpr const char* kNoSession = "No session loaded, right click to load...";

    VindrelUserInterface(std::string title, bool sealingMode, std::string backgroundImageName = kBackgroundImage);
    ~VindrelUserInterface() override;

    // Creates the window and everything on it and starts the threads; false
    // (nothing started) when the skin could not be loaded.
    bool Initialize();
    void Paint(plat::gui::Canvas& canvas) override;
    intptr_t ProcessWindowsMessage(uint32_t message, plat::msg::WParam wParam, plat::msg::LParam lParam) override;

    // A button over area unless a control of that id exists; repaints.
    void AddButton(const plat::gui::Rect& area, int id, const std::string& normalImage,
                   const std::string& pressedImage, uint32_t message);
    void AddPushButton(const plat::gui::Rect& area, int id, const std::string& normalImage,
                       const std::string& pressedImage, uint32_t latchMessage, uint32_t unlatchMessage);
    // The first control of that id; null when none.
    Win32_WindowlessBase* FindControl(int id) const;
    void CreateAnnotationList();
    // Hangs the video window on the main window's right edge, top aligned.
    void PositionVideoWindow();
    void UpdateDurationMenuChecks();
    int SnapToTimeBlock(int epochSeconds, bool towardsEarlier) const {
        return timeSlider_.SnapToTimeBlock(epochSeconds, towardsEarlier);
    }
    // The session Initialize opens (the entry's autoload).
    void SetAutoloadSession(int year, int month, int day, std::string location, std::string rootPath);
    // Says in the caption (and the caller's log) why no session was opened.
    void SetSessionCaption(const std::string& text);
    std::string SessionCaptionText() const;

    // The settings file: read by Initialize (a file that does not parse is
    // kept aside, never written over), written by Shutdown.
    void LoadConfiguration();
    // False, and a warning shown the first time, when the file cannot be written.
    bool SaveConfiguration();
    PlayerConfiguration CurrentConfiguration() const;
    // "Configuration" (dialog 129), modal; on OK the settings are applied
    // (stay-on-top to this and the video window) and saved. 1 on OK, else 0.
    intptr_t RunConfigurationDialog();
    int MeterRefreshMilliseconds() const { return meterRefreshMilliseconds_; }
    // "Select Session" (dialog 140) over the root path, modal: true with the
    // chosen session in *chosen. The root path keeps the folder the user
    // moved to whatever the result. False at once while it is already open.
    bool ChooseSession(ChosenSession* chosen);
    // "&Open Session": the chosen session opened through SelectSession; 1
    // when one was chosen, 0 when cancelled or while the dialog is open.
    intptr_t OpenSessionCommand();
    intptr_t SearchOpenSession();
    intptr_t SearchAllSessions();
    void ShowAnnotationRow(int row);
    void PlayAtFocusedAnnotation();
    void SetAutoloadMode(bool on) { autoloadMode_ = on; }
    bool StayOnTop() const { return stayOnTop_; }
    const std::string& RootPath() const { return rootPath_; }

    // Runs a menu command by id; 0 for ids without a handler.
    intptr_t RunCommand(int id);
    // The close path of the close button, the window manager's close and the
    // recorder's stop: the settings are written. While a copy, seal or
    // unseal runs, the window says so and closes when it has ended; then it
    // stops and joins every thread, closes the popups and the video window
    // and closes itself, which ends the program. Runs once.
    void Shutdown();
    // Exit: the same path, leaving the settings file as it was.
    void Exit();
    bool IsShutDown() const { return shutDown_; }
    // A close is waiting for the running operation.
    bool ClosePending() const { return closePending_; }

    // Transport (VindrelUserInterfaceTransport.cpp). Each posts its request
    // to the feeder and returns; without an open session each does nothing
    // and logs why.
    void Play();
    void Pause();
    void Advance();
    void Rewind();
    // reason is carried only (a label's text, "DoubleClick").
    void SeekTo(const std::string& reason, double epochSeconds, bool play);
    void JumpToLive(bool act);
    void ShowAnnotator(bool show);
    // A number key from a hot key (lParam's high 16 bits): '0' makes every
    // channel audible; n solos channel n (1-based) when it is audible, or
    // only makes it audible when it is muted.
    void SoloChannelByKey(plat::msg::LParam lParam);
    void OnLeftButtonDown(int x, int y);
    // The speed popup's position p (-8 to 7): shows the factor, pauses,
    // drops what the output and the tempo processor hold and sets the speed.
    void ChangeSpeed(int position);
    // The time slider's keyboard step message (4024 to 4029).
    void KeyboardStep(uint32_t message);
    // One control per audio channel (ids 2000 + i) and the all-channels
    // control (1500), placed in the channel strip; the controls that go
    // beyond count are dropped.
    void SetChannelControlCount(int count);
    void SetSessionOpen(bool open) { sessionOpen_ = open; }
    bool HasOpenSession() const { return sessionOpen_ || session_.opened; }
    void ShowAbout();
    // Opens the help window on the user guide; false (and a message box)
    // when the guide cannot be read.
    bool ShowHelp();

    // The one copy, seal or unseal worker; see PlayerOperation.
    PlayerOperation& Operation() { return operation_; }
    // The record sealer (VindrelUserInterfaceSealing.cpp): "Seal Selected
    // Range" (seal) and "Unseal" run their dialog and start the sealing
    // worker on the range it confirmed.
    intptr_t SealCommand(bool seal);
    // "Recover Sealing Session": Session Recovery over the open session's
    // recordings and those of every archive root under the root path.
    intptr_t RecoverCommand();
    // An operation runs, its session is being opened again, or one of the
    // sealer's dialogs is open: seal, unseal, copy, recovery and transport
    // are off meanwhile.
    bool SealerBusy() const;
    SealerState& Sealer() { return *sealer_; }
    // Makes a new progress dialog (an older one stays until its button
    // ends it) and shows it; the report callbacks write into the newest.
    PlayerProgressDialog* OpenProgressDialog();
    PlayerProgressDialog* ProgressDialog() const { return progressDialog_; }
    // The operations' status and progress callbacks (context: this window).
    // They run on the worker and only post to the window, which writes the
    // progress dialog; nothing happens while there is none.
    static void ReportProgressLine(void* context, const char* text);
    static void ReportProgress(void* context, const char* text, int done, int total, bool finished);

    // Copy and export (VindrelUserInterfaceCopy.cpp). "Copy" (32797): the
    // copy dialog over the open session, then the copy on the one worker
    // with its progress dialog; 1 when a copy started.
    intptr_t CopyCommand();
    // "Export To" (32826): the open session mixed into one MP3 file in a
    // folder the user picks, by the mix-down program; the window goes on
    // while it runs and tells the result when it ends.
    void ExportSession(std::string root, std::string location, int year, int month, int day);
    bool ExportRunning() const { return exportProgram_ != nullptr; }
    // Where the suite's other programs lie (the player's own folder when empty).
    void SetSuiteProgramFolder(std::string folder) { suiteProgramFolder_ = std::move(folder); }
    // Copies ended, and how the last one ended.
    int CopiesEnded() const { return copiesEnded_; }
    const CopyOutcome* LastCopyOutcome() const { return lastCopyOutcome_.get(); }

    const std::vector<std::unique_ptr<Win32_AudioChannelControl>>& ChannelControls() const { return channelControls_; }
    Win32_AudioChannelControl* MasterChannelControl() const { return masterChannelControl_; }
    bool SeekPending() const { return seekPending_; }
    bool VideoHidden() const { return videoHidden_; }
    int AdvanceStepSeconds() const { return advanceStepSeconds_.load(); }
    int RewindStepSeconds() const { return rewindStepSeconds_; }
    Win32_WindowlessTextDisplay* SpeedText() const { return speedText_; }
    int SpeedPercent() const { return speedPercent_; }
    QWidget* HelpWindow() const { return helpWindow_; }
    // Where the transport's requests go: the thread messages 1040 (pause),
    // 1041 (play), 1042 (seek and play) and 1043 (seek and hold; wParam the
    // epoch second) are what the feeder takes on its queue, and whoever
    // starts the feeder names its queue here (a test names its own queue to
    // read the requests in order).
    plat::msg::TargetId FeederTarget() const { return feederTarget_; }
    void UseFeederTarget(plat::msg::TargetId target) { feederTarget_ = target; }


    bool SealingMode() const { return sealingMode_; }
    QMenu* MainMenu() const { return mainMenu_; }
    QMenu* AnnotationMenu() const { return annotationMenu_; }
    SpeedControl* SpeedPopup() const { return speedControl_.get(); }
    Win32_VideoDisplayWindow* VideoWindow() const { return videoWindow_.get(); }
    chxAnnotationsList* AnnotationList() const { return annotationList_; }
    // The annotation searches' state (the text searched for, the last hit).
    AnnotationSearch& Search() { return search_; }
    // The next annotation holding the search text after the last hit,
    // selected and focused in the list (F3); its row, or -1 at the end.
    int FindNextAnnotation();
    QLineEdit* SpeakerEdit() const { return speakerEdit_; }
    QLineEdit* EventEdit() const { return eventEdit_; }
    TimeSliderModel& TimeSlider() { return timeSlider_; }
    // The slider control (id 106) over that model, and the annotations of
    // the open session (entry, list, commands, database watch).
    Win32_WindowlessTimeSlider* TimeSliderControl() const { return timeSliderControl_; }
    AnnotationDesk* Annotations() const { return annotations_.get(); }
    const std::vector<std::unique_ptr<Win32_WindowlessBase>>& Controls() const { return controls_; }
    int RewindSeconds() const { return rewindSeconds_; }
    int AdvanceSeconds() const { return advanceSeconds_; }
    int PedalOrientation() const { return pedalOrientation_; }
    // "Rewind on Play (seconds)": how far the play pedal's release steps back.
    int RewindOnPlaySeconds() const { return rewindOnPlaySeconds_; }
    // Before Initialize: where the pedal's hidraw node is looked for (a test
    // device's folders in tests).
    void UsePedalFolders(plat::input::HidrawFolders folders) { pedalFolders_ = std::move(folders); }
    // The pedal's node is open and read.
    bool PedalReading() const;
    bool AutoloadPending() const { return autoloadPending_; }
    // Threads started and still joinable, for tests.
    int RunningThreads() const;
    uint64_t TicksSeen() const { return ticks_.load(); }
    // Called with the window when it has closed (the entry ends its loop).
    void OnClosed(std::function<void()> closed) { closed_ = std::move(closed); }

    // Playback (VindrelUserInterfacePlayback.cpp); GUI thread unless said.
    //
    // Opens a session in place of the open one. The feeder does the work off
    // the GUI thread: it stops and joins the live refresh, pauses, reads the
    // disk and replaces the playback objects while idle; the window then
    // takes the result (caption, slider ranges and offset, strip, video
    // window, annotation list) from its message. Playback stays stopped.
    void SelectSession(std::string rootPath, std::string location, int year, int month, int day);
    // Reads the open session's annotations again (on the annotations'
    // worker); the list follows when they arrive.
    void LoadAnnotations();
    // Makes the channel strip hold count channels (and tells the channel
    // controls through OnChannelCountChanged); nothing when it does already.
    void SetChannelCount(int count);
    // The feeder: post feeder_msg requests (PlaybackMessages.h) to it.
    PlaybackFeeder* Feeder() const { return feeder_.get(); }
    // Gains, mutes and meter levels, read whole by the playback threads.
    ChannelStrip& Strip() { return strip_; }
    // Ranges and play time as the playback threads see them.
    PlaybackTimeline& Timeline() { return timeline_; }
    // What the last opening showed; Session().opened is false when no archive
    // root held the database (sealing and copying stay off then).
    const SessionInfo& Session() const { return session_; }
    const std::string& DatabasePath() const { return session_.databasePath; }
    // Any thread: 0 idle, 100 advancing, 200 rewinding, 300 resume, 400 pause.
    void SetJogState(int state) { jogState_ = state; }
    int JogState() const { return jogState_.load(); }
    // Any thread: the seconds of one rewind and one advance step of the jog.
    void SetJogSteps(int rewindSeconds, int advanceSeconds) {
        jogRewindStepSeconds_ = rewindSeconds;
        jogAdvanceStepSeconds_ = advanceSeconds;
    }
    void SetFollowPlay(bool on);
    void SetMeterRefreshMilliseconds(uint32_t ms);
    // Before Initialize: the clock the jog, tick and live refresh wait on.
    void SetClock(plat::Clock& clock) { clock_ = &clock; }
    void SetAutoRefresh(bool on) { autoRefresh_ = on; }
    // Hooks of the channel controls: the strip's count changed; new levels.
    void OnChannelCountChanged(std::function<void(int)> changed) { channelCountChanged_ = std::move(changed); }
    void OnMetersChanged(std::function<void(const ChannelStrip::Levels&)> changed) {
        metersChanged_ = std::move(changed);
    }

protected:
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void RegisterCommands();
    void RegisterPlayerCommands();
    // The messages of the command table; nullopt for messages it leaves to
    // the rest of ProcessWindowsMessage.
    std::optional<intptr_t> DispatchPlayerMessage(uint32_t message, plat::msg::WParam wParam,
                                                  plat::msg::LParam lParam);
    intptr_t OnKeyDown(int virtualKey);
    void OnHotKey(uint32_t id, plat::msg::LParam lParam);
    bool ServeHotkeys();
    void PostToFeeder(uint32_t message, plat::msg::WParam wParam = 0);
    Win32_WindowlessPushButton* PlayButton() const;
    bool RefuseWithoutSession(const char* what) const;
    void RequestClose(bool saveSettings);
    void FinishClose(bool saveSettings);
    void OnOperationEnded();
    void RegisterProgressReports();
    void RegisterSealerCommands();
    // The operation or a key validation still runs (the close waits).
    bool WorkersRunning() const;
    void OpenSealingDialog(bool seal, bool interrupted);
    bool StartSealingOperation(bool seal, double start, double end);
    void AfterSealingOperation();
    void OnSessionShownForSealer();
    void RegisterRecoveryCommands();
    void RunRecoveryDialog(std::vector<std::string> folders);
    // Sealing mode's start: offers Session Recovery when a working directory
    // of an interrupted operation is found under the root path.
    void OfferRecoveryAtStart();
    // Seal, Unseal, Copy and Recover follow SealerBusy.
    void UpdateOperationMenu();
    void RegisterCopyCommands();
    void OnCopyEnded(plat::msg::Payload& payload);
    void OnExportEnded();
    // The channel controls' gains and mutes into the strip the feeder reads.
    void SyncChannelStrip();
    void StartThreads();
    void StopThreads();
    void StartPedal();
    void StopPedal();
    // The settings the pedal's jog reads (orientation, durations, rewind on play).
    void ApplyPedalSettings();
    void RoutePlaybackMessages();
    void ShowOpenedSession(SessionInfo info, DayAnnotations* annotations = nullptr);
    // Hands the listed annotations' times to the playback threads.
    void ShowAnnotationTimes();
    void ShowRanges(const std::list<TimeBlock>& blocks);
    void ShowPlayButton(bool playing);
    void RunJog();
    void ShowMainMenu();

    bool sealingMode_;
    std::vector<std::unique_ptr<Win32_WindowlessBase>> controls_;
    Win32_WindowlessTextDisplay* speedText_ = nullptr;
    Win32_WindowlessTextDisplay* sessionCaption_ = nullptr;
    Win32_WindowlessTextDisplay* annotationTimeText_ = nullptr;
    TimeSliderModel timeSlider_;
    Win32_WindowlessTimeSlider* timeSliderControl_ = nullptr;
    std::unique_ptr<AnnotationDesk> annotations_;
    QLineEdit* speakerEdit_ = nullptr;
    QLineEdit* eventEdit_ = nullptr;
    chxAnnotationsList* annotationList_ = nullptr;
    AnnotationSearch search_;
    QMenu* mainMenu_ = nullptr;
    QMenu* annotationMenu_ = nullptr;
    std::unique_ptr<SpeedControl> speedControl_;
    std::unique_ptr<Win32AudioVideoPlayer> audioPlayer_;
    std::unique_ptr<Win32_VideoDisplayWindow> videoWindow_;
    std::map<int, std::function<intptr_t()>> commands_;
    plat::bus::SuiteBus bus_;
    uint32_t recorderStoppedMessage_ = 0;

    // Configuration values where no configuration has been read.
    int rewindSeconds_ = 5, advanceSeconds_ = 5, pedalOrientation_ = 0, rewindOnPlaySeconds_ = 5;
    // The step of the last rewind (button, hot key or keyboard step).
    int rewindStepSeconds_ = 5;
    std::string configuredRootPath_, rootPath_;
    uint32_t lastMeterUpdateTick_ = 0;
    bool stayOnTop_ = false, autoRefresh_ = true, autoloadMode_ = false, saveFailureShown_ = false;
    // The least interval between two meter updates; not kept in the file.
    int meterRefreshMilliseconds_ = 20;
    bool sessionDialogOpen_ = false;
    bool videoHidden_ = true;

    // Autoload session, opened by Initialize.
    bool autoloadPending_ = false;
    int autoloadYear_ = 0, autoloadMonth_ = 0, autoloadDay_ = 0;
    std::string autoloadLocation_, autoloadRootPath_;

    // Playback: the strip and time line the threads read, the open
    // session as shown, and the callbacks of the audio player.
    ChannelStrip strip_;
    PlaybackTimeline timeline_;
    SessionInfo session_;
    std::unique_ptr<PlaybackCallbacks> callbacks_;
    std::function<void(int)> channelCountChanged_;
    std::function<void(const ChannelStrip::Levels&)> metersChanged_;
    bool followPlay_ = false;

    // The foot pedal: its reader thread, the jog it drives and the adapter
    // to this window.
    class PedalAdapter;
    plat::input::HidrawFolders pedalFolders_;
    std::unique_ptr<plat::input::FootPedal> pedal_;
    std::unique_ptr<PedalAdapter> pedalTarget_;
    std::unique_ptr<PedalJog> pedalJog_;

    // Threads and what stops them.
    plat::Clock* clock_ = &plat::SystemClock();
    std::unique_ptr<PlaybackFeeder> feeder_;
    plat::Thread jogThread_, tickThread_;
    plat::ClockWake jogWake_, tickWake_;
    std::atomic<int> jogState_{0};
    std::atomic<int> jogRewindStepSeconds_{5}, jogAdvanceStepSeconds_{5};
    std::atomic<uint64_t> ticks_{0};
    bool initialized_ = false;
    bool shutDown_ = false;

    // Commands and transport.
    std::vector<std::unique_ptr<Win32_AudioChannelControl>> channelControls_;
    Win32_AudioChannelControl* masterChannelControl_ = nullptr;  // also in controls_
    std::atomic<int> advanceStepSeconds_{5};
    plat::msg::TargetId feederTarget_ = plat::msg::kNoTarget;
    bool seekPending_ = false, sessionOpen_ = false;
    // A session opening is under way (SelectSession until it is shown); a
    // Play pressed meanwhile plays once it is shown.
    bool openingSession_ = false, playWhenShown_ = false;
    // A channel gain changed while its marker was being dragged; the mix
    // follows once the drag ends.
    bool gainPending_ = false;
    bool copyDialogOpen_ = false;
    int speedPercent_ = 0;
    QWidget* helpWindow_ = nullptr;
    PlayerOperation operation_;
    bool closePending_ = false, closeSaves_ = false;
    QWidget* waitingNotice_ = nullptr;
    QPointer<PlayerProgressDialog> progressDialog_;
    std::unique_ptr<SealerState> sealer_;
    std::function<void()> closed_;

    // Copy and export.
    std::string suiteProgramFolder_, copySaveIn_;
    int copiesEnded_ = 0;
    std::shared_ptr<const CopyOutcome> lastCopyOutcome_;
    struct ExportJob {
        std::string location, outputFolder;
        int year = 0, month = 0, day = 0;
    } exportJob_;
    std::unique_ptr<plat::proc::ChildProcess> exportProgram_;
    std::unique_ptr<plat::gui::ChildExitWatcher> exportWatch_;
};
