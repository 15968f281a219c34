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
#include "platform/messages/queue_target.h"
#include "platform/sync/event.h"
#include "platform/sync/thread.h"
#include "player/SpeedControl.h"
#include "player/kit/TimeSliderModel.h"
#include "player/PlayerOperation.h"
#include "player/PlayerProgressDialog.h"
#include "player/kit/Win32_AudioChannelControl.h"
#include "player/kit/Win32_BasicWindow.h"
#include "player/kit/Win32_ListViewControl.h"
#include "player/kit/Win32_VideoDisplayWindow.h"
#include "player/kit/Win32_WindowlessButton.h"
#include "player/kit/Win32_WindowlessTextDisplay.h"

class QLineEdit;
class Win32AudioVideoPlayer;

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

    // The settings file: read by Initialize (a file that does not parse is
    // kept aside, never written over), written by Shutdown.
    void LoadConfiguration();
    bool SaveConfiguration();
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
    bool HasOpenSession() const { return sessionOpen_; }
    void ShowAbout();
    // Opens the help window on the user guide; false (and a message box)
    // when the guide cannot be read.
    bool ShowHelp();

    // The one copy, seal or unseal worker; see PlayerOperation.
    PlayerOperation& Operation() { return operation_; }
    // Makes a new progress dialog (an older one stays until its button
    // ends it) and shows it; the report callbacks write into the newest.
    PlayerProgressDialog* OpenProgressDialog();
    PlayerProgressDialog* ProgressDialog() const { return progressDialog_; }
    // The operations' status and progress callbacks (context: this window).
    // They run on the worker and only post to the window, which writes the
    // progress dialog; nothing happens while there is none.
    static void ReportProgressLine(void* context, const char* text);
    static void ReportProgress(void* context, const char* text, int done, int total, bool finished);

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
    // The jog thread's state (0 idle, 100 scanning on, 200 back, 300 play on).
    int JogStateNow() const { return jogState_.load(); }

    bool SealingMode() const { return sealingMode_; }
    QMenu* MainMenu() const { return mainMenu_; }
    QMenu* AnnotationMenu() const { return annotationMenu_; }
    SpeedControl* SpeedPopup() const { return speedControl_.get(); }
    Win32_VideoDisplayWindow* VideoWindow() const { return videoWindow_.get(); }
    Win32_ListViewControl* AnnotationList() const { return annotationList_; }
    QLineEdit* SpeakerEdit() const { return speakerEdit_; }
    QLineEdit* EventEdit() const { return eventEdit_; }
    TimeSliderModel& TimeSlider() { return timeSlider_; }
    const std::vector<std::unique_ptr<Win32_WindowlessBase>>& Controls() const { return controls_; }
    int RewindSeconds() const { return rewindSeconds_; }
    int AdvanceSeconds() const { return advanceSeconds_; }
    int PedalOrientation() const { return pedalOrientation_; }
    bool AutoloadPending() const { return autoloadPending_; }
    // Threads started and still joinable, for tests.
    int RunningThreads() const;
    uint64_t TicksSeen() const { return ticks_.load(); }
    // Called with the window when it has closed (the entry ends its loop).
    void OnClosed(std::function<void()> closed) { closed_ = std::move(closed); }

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
    void StartThreads();
    void StopThreads();
    void ShowMainMenu();

    bool sealingMode_;
    std::vector<std::unique_ptr<Win32_WindowlessBase>> controls_;
    Win32_WindowlessTextDisplay* speedText_ = nullptr;
    Win32_WindowlessTextDisplay* sessionCaption_ = nullptr;
    Win32_WindowlessTextDisplay* annotationTimeText_ = nullptr;
    TimeSliderModel timeSlider_;
    QLineEdit* speakerEdit_ = nullptr;
    QLineEdit* eventEdit_ = nullptr;
    Win32_ListViewControl* annotationList_ = nullptr;
    QMenu* mainMenu_ = nullptr;
    QMenu* annotationMenu_ = nullptr;
    std::unique_ptr<SpeedControl> speedControl_;
    std::unique_ptr<Win32AudioVideoPlayer> audioPlayer_;
    std::unique_ptr<Win32_VideoDisplayWindow> videoWindow_;
    std::map<int, std::function<intptr_t()>> commands_;
    plat::bus::SuiteBus bus_;
    uint32_t recorderStoppedMessage_ = 0;

    // Configuration values where no configuration has been read.
    int rewindSeconds_ = 5, advanceSeconds_ = 5, pedalOrientation_ = 0, rewindStepSeconds_ = 5;
    std::string configuredRootPath_, rootPath_;
    uint32_t lastMeterUpdateTick_ = 0;
    bool stayOnTop_ = false, autoRefresh_ = true, autoloadMode_ = false;
    bool videoHidden_ = true;

    // Autoload session, opened by Initialize.
    bool autoloadPending_ = false;
    int autoloadYear_ = 0, autoloadMonth_ = 0, autoloadDay_ = 0;
    std::string autoloadLocation_, autoloadRootPath_;

    // Threads and what stops them.
    plat::Thread feederThread_, jogThread_, tickThread_;
    std::unique_ptr<plat::msg::QueueTarget> feederQueue_;
    plat::Event stopThreads_{plat::EventReset::Manual};
    std::atomic<int> jogState_{0};
    std::atomic<uint64_t> ticks_{0};
    bool initialized_ = false;
    bool shutDown_ = false;

    // Commands and transport.
    std::vector<std::unique_ptr<Win32_AudioChannelControl>> channelControls_;
    Win32_AudioChannelControl* masterChannelControl_ = nullptr;  // also in controls_
    std::atomic<int> advanceStepSeconds_{5};
    plat::msg::TargetId feederTarget_ = plat::msg::kNoTarget;
    bool seekPending_ = false, sessionOpen_ = false;
    bool sessionDialogOpen_ = false, copyDialogOpen_ = false;
    int speedPercent_ = 0;
    QWidget* helpWindow_ = nullptr;
    PlayerOperation operation_;
    bool closePending_ = false, closeSaves_ = false;
    QWidget* waitingNotice_ = nullptr;
    QPointer<PlayerProgressDialog> progressDialog_;
    std::function<void()> closed_;
};
