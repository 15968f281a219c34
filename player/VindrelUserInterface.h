#pragma once
#include <QMenu>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/bus/suite_bus.h"
#include "platform/messages/queue_target.h"
#include "platform/sync/event.h"
#include "platform/sync/thread.h"
#include "player/SpeedControl.h"
#include "player/kit/TimeSliderModel.h"
#include "player/kit/Win32_BasicWindow.h"
#include "player/kit/Win32_VideoDisplayWindow.h"
#include "player/kit/Win32_WindowlessButton.h"
#include "player/kit/Win32_WindowlessTextDisplay.h"
#include "player/kit/chxAnnotationsList.h"

class AnnotationDesk;
class QLineEdit;
class Win32AudioVideoPlayer;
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

    // The settings file: read by Initialize (a file that does not parse is
    // kept aside, never written over), written by Shutdown.
    void LoadConfiguration();
    bool SaveConfiguration();
    void SetAutoloadMode(bool on) { autoloadMode_ = on; }
    bool StayOnTop() const { return stayOnTop_; }
    const std::string& RootPath() const { return rootPath_; }

    // Runs a menu command by id; 0 for ids without a handler.
    intptr_t RunCommand(int id);
    // Stops and joins every thread, closes the popups and the video window,
    // then closes this window, which ends the program. Runs once.
    void Shutdown();
    bool IsShutDown() const { return shutDown_; }

    bool SealingMode() const { return sealingMode_; }
    QMenu* MainMenu() const { return mainMenu_; }
    QMenu* AnnotationMenu() const { return annotationMenu_; }
    SpeedControl* SpeedPopup() const { return speedControl_.get(); }
    Win32_VideoDisplayWindow* VideoWindow() const { return videoWindow_.get(); }
    chxAnnotationsList* AnnotationList() const { return annotationList_; }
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
    void StartThreads();
    void StopThreads();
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
    std::function<void()> closed_;
};
