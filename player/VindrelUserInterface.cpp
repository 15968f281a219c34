/*
 * Builds the player's main window and routes its messages and menu commands. The constructor
 * registers messages and commands, and Initialize then creates the controls, menus, video window
 * and annotation desk before it starts the threads and opens a waiting session. Painted controls
 * live in controls_, which owns them, while members such as speedText_ only point into it. Menu
 * choices reach RunCommand by id, and messages enter at ProcessWindowsMessage. The timeSlider_
 * model is shared by the slider control and the annotation desk.
 */
#include "player/VindrelUserInterface.h"
#include "player/VindrelPedalAdapter.h"

#include <QCursor>
#include <QLineEdit>
#include <QMoveEvent>
#include <QWindow>

#include "CommonLibrary/audioVideo/Win32AudioVideoPlayer.h"
#include "platform/bus/suite_messages.h"
#include "platform/messages/message_target.h"
#include "player/PlaybackCallbacks.h"
#include "player/PlaybackFeeder.h"
#include "player/AnnotationDesk.h"
#include "player/PlayerMenus.h"
#include "player/PlayerMessages.h"
#include "player/SealerState.h"
#include "player/WindowPlace.h"
#include "player/kit/Win32_WindowlessTimeSlider.h"
#include "player/kit/kit_messages.h"
#include "platform/gui/child_exit_watcher.h"
#include "platform/proc/process.h"

namespace {

// The duration items of the main menu: seconds, Advance Duration, Rewind
// Duration.
struct DurationItem {
    int seconds, advanceId, rewindId;
};
// RegisterCommands and UpdateDurationMenuChecks both walk this table, so a row gives its two menu
// ids a command and a check mark together.
constexpr DurationItem kDurations[] = {{1, 32817, 32818},  {5, 32782, 32776},  {15, 32783, 32777},
                                       {30, 32784, 32778}, {60, 32785, 32779}, {300, 32786, 32780}};

}  // namespace

VindrelUserInterface::VindrelUserInterface(std::string title, bool sealingMode, std::string backgroundImageName)
    : Win32_BasicWindow("Vindrel Main App", std::move(title), {0, 0, 100, 100}, nullptr,
                        std::move(backgroundImageName), player_msg::kBackgroundRequest),
      sealingMode_(sealingMode) {
    // Qt no longer clears the background before a paint, so Paint has to cover the whole window
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    for (uint32_t m : {player_msg::kRewind, player_msg::kPlay, player_msg::kAdvance, player_msg::kMinimize,
                       player_msg::kClose, player_msg::kPause, player_msg::kSliderSeek, player_msg::kSpeedButton,
                       player_msg::kTick, player_msg::kConfidenceMonitor}) {
        Route(m);
    }
    // This number is known only at run time, which is why ProcessWindowsMessage compares it with
    // an if and not a case label.
    recorderStoppedMessage_ = plat::msg::RegisterMessage(plat::bus::kRecorderStopped);
    Route(recorderStoppedMessage_);
    RoutePlaybackMessages();
    RegisterCommands();
    RegisterSealerCommands();
}

// StopThreads comes before the controls go. Once controls_ is cleared, the plain pointers into it,
// such as speedText_ and sessionCaption_, are no longer valid.
VindrelUserInterface::~VindrelUserInterface() {
    StopThreads();
    controls_.clear();
}

// Only stores the request; Initialize opens the session as one of its last steps, so this has to
// be called before it.
void VindrelUserInterface::SetAutoloadSession(int year, int month, int day, std::string location,
                                              std::string rootPath) {
    autoloadYear_ = year;
    autoloadMonth_ = month;
    autoloadDay_ = day;
    autoloadLocation_ = std::move(location);
    autoloadRootPath_ = std::move(rootPath);
    autoloadPending_ = true;
}

// The order of the steps matters, since later ones use what earlier ones made. Without a
// background image it returns false after creating the window but before building any control,
// menu or thread.
bool VindrelUserInterface::Initialize() {
    // Where it closed last, or beside the recorder (WindowPlace.h).
    if (HasBackgroundImage()) {
        if (const auto place = PlayerOpeningPlace(BackgroundImage().size())) PlaceAt(place->x(), place->y());
    }
    Create(false);
    if (!HasBackgroundImage()) return false;
    // Runs before the menu checks and the stay-on-top state are applied below, so settings it
    // changes are seen there.
    LoadConfiguration();
    const int W = BackgroundImage().width();

    AddButton({20, 168, 40, 40}, player_id::kRewind, "Graphics\\Rewind.png", "Graphics\\Rewind-pressed.png",
              player_msg::kRewind);
    AddPushButton({60, 168, 40, 40}, player_id::kPlay, "Graphics\\Play.png", "Graphics\\Play-pressed.png",
                  player_msg::kPlay, player_msg::kPause);
    AddButton({100, 168, 40, 40}, player_id::kAdvance, "Graphics\\ff.png", "Graphics\\ff-pressed.png",
              player_msg::kAdvance);
    // Both states use the same picture, so a press does not change the button's look.
    AddButton({150, 168, 30, 30}, player_id::kSpeedButton, "Graphics\\Speed-control-frame.png",
              "Graphics\\Speed-control-frame.png", player_msg::kSpeedButton);
    // The text is 60 wide from x 135 and the button 30 wide from x 150, so both centre on 165. It
    // is added after the button and therefore drawn over it.
    auto speed = std::make_unique<Win32_WindowlessTextDisplay>(this, 135, 168, 60, 30, player_id::kSpeedText);
    speed->SetFont(8, "Arial", 255, 255, 255, 255);
    speed->SetText("1x");
    speedText_ = speed.get();
    controls_.push_back(std::move(speed));

    speedControl_ = std::make_unique<SpeedControl>(this);
    // The x offset of 150 matches the speed button's left edge, and 0 is the starting position.
    speedControl_->Create(MessageTarget(), player_msg::kSpeedChange, -8, 7, 0, 150, 193);

    AddButton({190, 168, 30, 30}, player_id::kConfidenceMonitor, "Graphics\\ConfidenceMonitor.png",
              "Graphics\\ConfidenceMonitor-pressed.png", player_msg::kConfidenceMonitor);
    AddButton({W - 50, 10, 20, 20}, player_id::kMinimize, "Graphics\\Minimize.png", "Graphics\\Minimize-pressed.png",
              player_msg::kMinimize);
    AddButton({W - 25, 10, 20, 20}, player_id::kClose, "Graphics\\Close.png", "Graphics\\Close-pressed.png",
              player_msg::kClose);

    auto caption = std::make_unique<Win32_WindowlessTextDisplay>(this, 245, 176, 410, 20, player_id::kSessionCaption);
    caption->SetFont(12, "Arial", 255, 255, 255, 255);
    caption->SetText(kNoSession);
    sessionCaption_ = caption.get();
    controls_.push_back(std::move(caption));

    // Created with no size; SetPosition further down gives it its area once the other parts are in
    // place.
    auto slider = std::make_unique<Win32_WindowlessTimeSlider>(this, &timeSlider_, 0, 0, 0, 0, player_id::kTimeSlider);
    slider->Setup(player_msg::kSliderSeek);
    slider->SetFocusRequest([this] { setFocus(); });
    timeSliderControl_ = slider.get();
    controls_.push_back(std::move(slider));

    const QRect C = rect();
    // QRect::bottom() is one less than the height for a rectangle starting at 0, hence the + 1. In
    // a window 600 high, bottom() is 599 and the text starts at 564, 36 above the lower edge.
    auto time = std::make_unique<Win32_WindowlessTextDisplay>(this, C.left() + 28, C.bottom() + 1 - 36, 124, 26,
                                                              player_id::kAnnotationTime);
    time->SetFont(12, "Arial", 255, 0, 0, 0);
    time->SetText("--:--:--");
    annotationTimeText_ = time.get();
    controls_.push_back(std::move(time));

    const int bottom = C.bottom() + 1;
    speakerEdit_ = new QLineEdit(this);
    speakerEdit_->setObjectName(QString::number(player_id::kSpeakerEdit));
    speakerEdit_->setGeometry(C.left() + 152, bottom - 36, 182, 26);
    eventEdit_ = new QLineEdit(this);
    eventEdit_->setObjectName(QString::number(player_id::kEventEdit));
    // The width is what remains up to a 16 pixel margin: in a window 800 wide, 800 - 334 - 16 =
    // 450.
    eventEdit_->setGeometry(C.left() + 334, bottom - 36, C.right() + 1 - (C.left() + 334) - 16, 26);
    speakerEdit_->setEnabled(false);
    eventEdit_->setEnabled(false);
    speakerEdit_->show();
    eventEdit_->show();

    mainMenu_ = BuildPlayerMenu(sealingMode_ ? PlayerMenu::Sealer : PlayerMenu::Player, this,
                                [this](int id) { RunCommand(id); });
    annotationMenu_ = BuildPlayerMenu(PlayerMenu::Annotation, this, [this](int id) { RunCommand(id); });
    UpdateDurationMenuChecks();

    // Has to exist before the video window, which is given a plain pointer to it.
    audioPlayer_ = std::make_unique<Win32AudioVideoPlayer>(40, 40, 10);
    audioPlayer_->startOutputThread();
    videoWindow_ = std::make_unique<Win32_VideoDisplayWindow>(audioPlayer_.get(), "Video Display Wnd",
                                                              WindowRect{10, 10, 330, 250});
    // Keeps this second top-level window out of Qt's count for quitting when the last window
    // closes.
    videoWindow_->setAttribute(Qt::WA_QuitOnClose, false);
    videoWindow_->Create();
    videoWindow_->hide();  // "Hide video window" is checked at start
    if (QAction* hide = FindMenuItem(mainMenu_, 32806)) hide->setChecked(videoHidden_);
    PositionVideoWindow();
    // Comes before the annotation desk, which is handed the list's pointer.
    CreateAnnotationList();
    timeSliderControl_->SetPosition(240, 50, C.right() + 1 - 260, 130);
    annotations_ = std::make_unique<AnnotationDesk>(
        AnnotationDesk::Widgets{this, annotationList_, speakerEdit_, eventEdit_,
                                annotationTimeText_, annotationMenu_},
        &timeSlider_);
    annotations_->OnContextMenu([this] {
        if (QMenu* popup = annotationMenu_ ? FirstPopup(annotationMenu_) : nullptr) popup->popup(QCursor::pos());
    });
    annotations_->OnSeek([this](const std::string&, double epoch) {
        // A seek is dropped while there is no feeder or when the time is not above zero. The cast
        // cuts off the fraction, so 1700000000.9 seeks to 1700000000.
        if (feeder_ && epoch > 0) feeder_->Post(feeder_msg::kSeekAndPlay, static_cast<uintptr_t>(epoch));
    });
    annotations_->OnListChanged([this] { ShowAnnotationTimes(); });
    SetTopMost(stayOnTop_);
    videoWindow_->SetTopMost(stayOnTop_);

    if (!bus_.Connect()) {
        // Without a session bus the recorder's stop cannot reach the player;
        // it runs on and is closed by its user.
    } else {
        bus_.Deliver(plat::bus::kRecorderStopped, MessageTarget());
        ServeHotkeys();
    }
    // Started only after the controls, video window and annotation desk exist.
    StartThreads();
    initialized_ = true;
    // The recovery offer is called before the waiting session is selected.
    if (sealingMode_) OfferRecoveryAtStart();
    if (autoloadPending_) SelectSession(autoloadRootPath_, autoloadLocation_, autoloadYear_, autoloadMonth_, autoloadDay_);
    update();
    return true;
}

// Later entries are drawn over earlier ones, and the channel controls over all of controls_.
// Entries of controls_ may be null, but those of channelControls_ must not be.
void VindrelUserInterface::Paint(plat::gui::Canvas& canvas) {
    Win32_BasicWindow::Paint(canvas);
    for (const auto& control : controls_) {
        if (control) control->Draw(canvas);
    }
    for (const auto& control : channelControls_) control->Draw(canvas);
}

void VindrelUserInterface::AddButton(const plat::gui::Rect& area, int id, const std::string& normalImage,
                                     const std::string& pressedImage, uint32_t message) {
    // An id already in use keeps its first button, and the new pictures and message are ignored;
    // only the repaint still happens.
    if (!FindControl(id)) {
        auto button = std::make_unique<Win32_WindowlessButton>(this, area.x, area.y, area.w, area.h, id);
        button->LoadImages(normalImage, pressedImage, message);
        controls_.push_back(std::move(button));
    }
    update();
}

void VindrelUserInterface::AddPushButton(const plat::gui::Rect& area, int id, const std::string& normalImage,
                                         const std::string& pressedImage, uint32_t latchMessage,
                                         uint32_t unlatchMessage) {
    if (!FindControl(id)) {
        auto button = std::make_unique<Win32_WindowlessPushButton>(this, area.x, area.y, area.w, area.h, id);
        // Unlike AddButton, this passes two messages, one for latching and one for unlatching; the
        // play button uses them for play and pause.
        button->LoadImages(normalImage, pressedImage, latchMessage, unlatchMessage);
        controls_.push_back(std::move(button));
    }
    update();
}

// Returns the first match, or null if there is none. Channel controls are not searched.
Win32_WindowlessBase* VindrelUserInterface::FindControl(int id) const {
    for (const auto& control : controls_) {
        if (control && control->GetControlId() == id) return control.get();
    }
    return nullptr;
}

void VindrelUserInterface::CreateAnnotationList() {
    const QRect C = rect();
    // A repeated call replaces the list, so anything that kept the old pointer needs the new one.
    delete annotationList_;
    annotationList_ = new chxAnnotationsList(this, C.left() + 28, C.bottom() + 1 - 253, C.right() + 1 - 16,
                                                C.bottom() + 1 - 38);
    annotationList_->Create();
    annotationList_->SetItemCount(0);
    annotationList_->Show();
}

void VindrelUserInterface::PositionVideoWindow() {
    // moveEvent can call this before Initialize has made the video window.
    if (!videoWindow_) return;
    const WindowRect r = videoWindow_->GetRect();
    const QRect M = frameGeometry();
    const int right = M.x() + M.width();
    // Sets the video window flush against this one's right edge, keeping its size: with this
    // window at x 100 and 800 wide, a video 320 wide spans 900 to 1220.
    videoWindow_->MoveTo(right, M.y(), right + (r.right - r.left), M.y() + (r.bottom - r.top));
}

void VindrelUserInterface::UpdateDurationMenuChecks() {
    if (!mainMenu_) return;
    for (const DurationItem& d : kDurations) {
        // Comparing each row leaves at most one item checked per direction, and none when the
        // current length is not in the table.
        if (QAction* a = FindMenuItem(mainMenu_, d.advanceId)) a->setChecked(d.seconds == advanceSeconds_);
        if (QAction* r = FindMenuItem(mainMenu_, d.rewindId)) r->setChecked(d.seconds == rewindSeconds_);
    }
}

void VindrelUserInterface::SetSessionCaption(const std::string& text) {
    if (sessionCaption_) sessionCaption_->SetText(text);
}

// Runs in the constructor, before menus and desk exist, so the commands look those members up when
// they run and test them for null. Assigning to an id again replaces its command, so the order of
// registration decides which one stays.
void VindrelUserInterface::RegisterCommands() {
    for (const DurationItem& d : kDurations) {
        const int seconds = d.seconds;
        commands_[d.advanceId] = [this, seconds] {
            advanceSeconds_ = seconds;
            UpdateDurationMenuChecks();
            return intptr_t{0};
        };
        commands_[d.rewindId] = [this, seconds] {
            rewindSeconds_ = seconds;
            UpdateDurationMenuChecks();
            return intptr_t{0};
        };
    }
    commands_[32806] = [this] {
        videoHidden_ = !videoHidden_;
        if (QAction* item = FindMenuItem(mainMenu_, 32806)) item->setChecked(videoHidden_);
        if (videoWindow_) videoWindow_->setVisible(!videoHidden_);
        return intptr_t{0};
    };
    for (int id : {AnnotationDesk::kAllowEdits, AnnotationDesk::kFollowPlay, AnnotationDesk::kEditAnnotation,
                   AnnotationDesk::kDeleteAnnotation, AnnotationDesk::kSaveAnnotations,
                   AnnotationDesk::kPrintAnnotations}) {
        // Gives 1 when the desk reports success, and 0 when it refuses or does not exist yet.
        commands_[id] = [this, id] { return intptr_t{annotations_ && annotations_->RunCommand(id)}; };
    }
    // "Enable Follow Play" also tells the playback threads.
    commands_[AnnotationDesk::kFollowPlay] = [this] {
        // The playback side is told only after the desk has accepted the command, so it receives
        // the desk's new state.
        if (!annotations_ || !annotations_->RunCommand(AnnotationDesk::kFollowPlay)) return intptr_t{0};
        SetFollowPlay(annotations_->FollowPlay());
        return intptr_t{1};
    };
    RegisterPlayerCommands();
}

intptr_t VindrelUserInterface::RunCommand(int id) {
    const auto it = commands_.find(id);
    // An unknown id gives 0, the same as a command that returns 0, so the result alone can't tell
    // them apart.
    return it == commands_.end() ? 0 : it->second();
}

void VindrelUserInterface::ShowMainMenu() {
    // popup() returns at once and does not wait for a choice; the chosen item arrives later
    // through RunCommand.
    if (QMenu* popup = mainMenu_ ? FirstPopup(mainMenu_) : nullptr) popup->popup(QCursor::pos());
}

intptr_t VindrelUserInterface::ProcessWindowsMessage(uint32_t message, plat::msg::WParam wParam,
                                                     plat::msg::LParam lParam) {
    // An empty optional means the message was not taken; a handled result of 0 still returns here
    // and does not fall through to the cases below.
    if (const std::optional<intptr_t> handled = DispatchPlayerMessage(message, wParam, lParam)) return *handled;
    switch (message) {
    case player_msg::kTick:
        ticks_.fetch_add(1);
        if (annotations_) annotations_->OnTick();
        return 1;
    default:
        break;
    }
    // The test against 0 keeps an ordinary message 0 from closing the player if registration gave
    // no number.
    if (message == recorderStoppedMessage_ && message != 0) {
        Shutdown();
        return 1;
    }
    return Win32_BasicWindow::ProcessWindowsMessage(message, wParam, lParam);
}

void VindrelUserInterface::moveEvent(QMoveEvent* event) {
    Win32_BasicWindow::moveEvent(event);
    // Keeps the video window attached while this window is moved.
    PositionVideoWindow();
}
