// The main window's command table: menu commands by id, and the messages
// its controls, popups, threads, the keyboard, the mouse and other programs
// (hot keys over the suite bus) send it. Each entry acts on the window or
// posts to the feeder; none waits.
#include <QCursor>
#include <QKeySequence>
#include <QLineEdit>
#include <QShortcut>
#include <QWindow>
#include <algorithm>

#include "CommonLibrary/audioVideo/AvDebugLogger.h"
#include "CommonLibrary/audioVideo/Win32AudioVideoPlayer.h"
#include "platform/messages/message_target.h"
#include "player/AnnotationDesk.h"
#include "player/PlayerAboutDialog.h"
#include "player/PlayerHelpWindow.h"
#include "player/PlayerMenus.h"
#include "player/PlayerMessages.h"
#include "player/SessionBrowserDialog.h"
#include "player/kit/Win32_WindowlessTimeSlider.h"
#include "player/VindrelUserInterface.h"
#include "player/kit/kit_messages.h"

namespace {

// Virtual keys the window acts on itself.
constexpr int kVkEscape = 27, kVkLeft = 37, kVkUp = 38, kVkRight = 39, kVkDown = 40, kVkF1 = 0x70, kVkF3 = 0x72;

// Messages posted to the window that the command table handles.
constexpr uint32_t kRoutedMessages[] = {
    kit::kCommand,
    kit::kHotKey,
    player_msg::kNothing,
    player_msg::kChannelMuted,
    player_msg::kChannelGain,
    player_msg::kShowAnnotator,
    player_msg::kHideAnnotator,
    player_msg::kAnnotationMenuRequest,
    player_msg::kFocusEventEdit,
    player_msg::kNothingEither,
    player_msg::kSeekTo,
    player_msg::kSpeedChange,
    player_msg::kStepHourLater,
    player_msg::kStepHourEarlier,
    player_msg::kStepMinuteLater,
    player_msg::kStepMinuteEarlier,
    player_msg::kStepSecondsLater,
    player_msg::kStepSecondsEarlier,
    player_msg::kArrowReleased,
    player_msg::kTypedTimeCommitted,
    player_msg::kTypedTimeCommitting,
    player_msg::kOperationEnded,
};

}  // namespace

// Fills commands_, the table that the kit::kCommand case of DispatchPlayerMessage searches by id.
// Copy and Export To come in through RegisterCopyCommands. An entry returns an intptr_t, so those
// whose work gives no result end with zero.
void VindrelUserInterface::RegisterPlayerCommands() {
    for (uint32_t m : kRoutedMessages) Route(m);
    RegisterProgressReports();
    RegisterCopyCommands();
    // The strip's channel count makes the controls; its levels move the meters.
    OnChannelCountChanged([this](int count) { SetChannelControlCount(count); });
    // Levels and controls may differ in number, so the loop stops at the shorter of the two: with
    // 4 controls and 2 levels, controls 2 and 3 keep what they showed.
    OnMetersChanged([this](const ChannelStrip::Levels& levels) {
        for (size_t i = 0; i < channelControls_.size() && i < levels.channels.size(); ++i) {
            channelControls_[i]->SetLevel(levels.channels[i]);
        }
        if (masterChannelControl_) masterChannelControl_->SetLevel(levels.master);
    });
    commands_[32771] = [this] { return OpenSessionCommand(); };
    commands_[32810] = [this] { return SearchOpenSession(); };
    commands_[32811] = [this] { return SearchAllSessions(); };
    commands_[32772] = [this] {
        RunConfigurationDialog();
        return intptr_t{0};
    };
    // Entry 104 below is a copy of this one, so this one has to be filled first: a copy taken
    // earlier would hold no function.
    commands_[32803] = [this] {
        ShowAbout();
        return intptr_t{0};
    };
    // "&About ..." and its accelerators (Alt+"?", Alt+"/") open About too.
    commands_[104] = commands_[32803];
    for (const char* keys : {"Alt+?", "Alt+/"}) {
        auto* shortcut = new QShortcut(QKeySequence(keys), this);
        QObject::connect(shortcut, &QShortcut::activated, this, [this] { RunCommand(104); });
    }
    commands_[32821] = [this] {
        ShowHelp();
        return intptr_t{0};
    };
    commands_[105] = [this] {
        Exit();
        return intptr_t{0};
    };
}

// Gives each message its work and its answer. std::nullopt means that no case took the message,
// which is not the same as an answer of zero. x and y are unpacked for every message but mean
// something only in the mouse cases: kSeekTo and kSliderSeek carry seconds in lParam.
std::optional<intptr_t> VindrelUserInterface::DispatchPlayerMessage(uint32_t message, plat::msg::WParam wParam,
                                                                    plat::msg::LParam lParam) {
    const int x = kit::PointX(lParam), y = kit::PointY(lParam);
    switch (message) {
    case kit::kMouseMove:
        for (const auto& c : controls_) c->OnMouseMove(x, y);
        for (const auto& c : channelControls_) c->OnMouseMove(x, y);
        SyncChannelStrip();
        return 1;
    case kit::kLeftButtonDown:
        OnLeftButtonDown(x, y);
        SyncChannelStrip();
        return 1;
    case kit::kLeftButtonUp: {
        // All controls get the release, not just the one under the pointer: one that was pressed
        // must hear of it even if the pointer has since moved off it.
        for (const auto& c : controls_) c->OnLeftButtonUp(x, y);
        for (const auto& c : channelControls_) c->OnLeftButtonUp(x, y);
        SyncChannelStrip();
        const auto hit = [&](int id) {
            const Win32_WindowlessBase* control = FindControl(id);
            return control && control->HitTest(x, y);
        };
        // OnLeftButtonDown left 100 for advance or 200 for rewind in jogState_; a release over
        // either button turns it into 300, and one over play into 0. The kArrowReleased case
        // resumes play for any value above 0.
        if (hit(player_id::kAdvance) || hit(player_id::kRewind)) jogState_ = 300;
        if (hit(player_id::kPlay)) jogState_ = 0;
        return 1;
    }
    case kit::kRightButtonUp:
        ShowMainMenu();
        return 1;
    case kit::kKeyDown:
        return OnKeyDown(static_cast<int>(wParam));
    case kit::kKeyUp:
        // The slider's arrow release: normal play follows a held scan.
        if (wParam == kVkUp || wParam == kVkDown) {
            if (timeSliderControl_) {
                timeSliderControl_->ArrowReleased();
            } else {
                // With no slider control to take the release, the window posts the message itself,
                // so that the kArrowReleased case still runs.
                plat::msg::PostMessage(MessageTarget(), player_msg::kArrowReleased, player_id::kTimeSlider, 0);
            }
        }
        return 0;
    case kit::kCommand: {
        // The id is the low 16 bits; whatever sits above is dropped, so 0x18003 gives 0x8003,
        // which is 32771, the open command.
        const int id = static_cast<int>(wParam & 0xFFFF);
        if (commands_.find(id) == commands_.end()) {
            AvDebugLogger::getInstance()->log(3, "Pellucan: command %d has no handler here; ignored", id);
            return 0;
        }
        return RunCommand(id);
    }
    case kit::kHotKey:
        OnHotKey(static_cast<uint32_t>(wParam), lParam);
        return 0;
    case player_msg::kRewind:
        // The step is taken afresh from the configured seconds before the move, as in
        // OnLeftButtonDown and OnHotKey, so a step left by an earlier action or older settings
        // does not carry over.
        rewindStepSeconds_ = rewindSeconds_;
        Rewind();
        return 1;
    case player_msg::kPlay:
        jogState_ = 300;
        Play();
        return 1;
    case player_msg::kAdvance:
        advanceStepSeconds_ = advanceSeconds_;
        Advance();
        return 1;
    case player_msg::kChannelGain: {
        // wParam is a control id and channels count up from kFirstChannel, so kFirstChannel + 2 is
        // index 2. A lower id gives a negative index, hence the signed arithmetic and both bounds.
        const int index = static_cast<int>(wParam) - player_id::kFirstChannel;
        if (index < 0 || index >= static_cast<int>(channelControls_.size())) {
            AvDebugLogger::getInstance()->log(3, "Pellucan: gain message for channel control %d, which does not exist",
                                              static_cast<int>(wParam));
        }
        return 1;
    }
    case player_msg::kNothing:
    case player_msg::kChannelMuted:
        return 1;
    case player_msg::kMinimize:
        showMinimized();
        return 1;
    case player_msg::kClose:
        Shutdown();
        return 1;
    case player_msg::kPause:
        Pause();
        return 1;
    case player_msg::kSliderSeek: {
        // std::clamp needs a lower bound that is not above the upper one. std::max sees to that
        // when the range ends before it starts: 100 to 0 becomes 100 to 100, and the seek goes to
        // 100.
        const double t = std::clamp(static_cast<double>(lParam), timeSlider_.RangeStart(),
                                    std::max(timeSlider_.RangeStart(), timeSlider_.RangeEnd()));
        SeekTo("", t, true);
        return 1;
    }
    case player_msg::kShowAnnotator:
    case player_msg::kHideAnnotator:
        ShowAnnotator(message == player_msg::kShowAnnotator);
        return 0;
    case player_msg::kAnnotationMenuRequest:
        if (QMenu* popup = annotationMenu_ ? FirstPopup(annotationMenu_) : nullptr) popup->popup(QCursor::pos());
        return 0;
    case player_msg::kPlayAtAnnotation:
        PlayAtFocusedAnnotation();
        return 1;
    case player_msg::kFocusEventEdit:
        if (eventEdit_) eventEdit_->setFocus();
        return 0;
    case player_msg::kSpeedButton:
        Pause();
        if (speedControl_) speedControl_->Show();
        return 1;
    case player_msg::kConfidenceMonitor:
        JumpToLive(true);
        return 1;
    case player_msg::kNothingEither:
        return 0;
    case player_msg::kSeekTo:
        SeekTo("", static_cast<double>(lParam), true);
        return 0;
    case player_msg::kSpeedChange:
        // The cast through the signed intptr_t keeps a negative change negative: a wParam with all
        // bits set arrives as -1.
        ChangeSpeed(static_cast<int>(static_cast<intptr_t>(wParam)));
        return 0;
    case player_msg::kStepHourLater:
    case player_msg::kStepHourEarlier:
    case player_msg::kStepMinuteLater:
    case player_msg::kStepMinuteEarlier:
    case player_msg::kStepSecondsLater:
    case player_msg::kStepSecondsEarlier:
        KeyboardStep(message);
        return 0;
    case player_msg::kArrowReleased:
        if (jogState_ > 0) {
            jogState_ = 300;
            Play();
        }
        return 1;
    case player_msg::kTypedTimeCommitted:
        if (Win32_WindowlessPushButton* play = PlayButton(); play && play->IsPressed()) Play();
        return 1;
    case player_msg::kTypedTimeCommitting:
        // Counterpart of kTypedTimeCommitted, which calls Play under the same condition: the flag
        // marks that play has to begin at the typed time, so it must be set before that call.
        if (Win32_WindowlessPushButton* play = PlayButton(); play && play->IsPressed()) seekPending_ = true;
        return 1;
    case player_msg::kOperationEnded:
        OnOperationEnded();
        return 1;
    default:
        return std::nullopt;
    }
}

// Passes a press to the controls, then sets up the jog from what was hit. Dragging the window
// needs three things: no control of controls_ under the pointer, y below 30 (29 drags, 30 does
// not), and a native window, since windowHandle() is null until one exists.
void VindrelUserInterface::OnLeftButtonDown(int x, int y) {
    bool anyHit = false, advanceHit = false, rewindHit = false, playHit = false;
    for (const auto& c : controls_) {
        const bool hit = c->HitTest(x, y);
        c->OnLeftButtonDown(x, y);
        if (!hit) continue;
        anyHit = true;
        advanceHit = advanceHit || c->GetControlId() == player_id::kAdvance;
        rewindHit = rewindHit || c->GetControlId() == player_id::kRewind;
        playHit = playHit || c->GetControlId() == player_id::kPlay;
    }
    if (advanceHit) {
        advanceStepSeconds_ = advanceSeconds_;
        jogState_ = 100;
    }
    if (rewindHit) {
        rewindStepSeconds_ = rewindSeconds_;
        jogState_ = 200;
    }
    // Tested last, so play wins over 100 or 200 if the pressed point lies in more than one of
    // these buttons.
    if (playHit) jogState_ = 0;
    // The top band drags the window.
    if (!anyHit && y < 30 && windowHandle()) windowHandle()->startSystemMove();
    for (const auto& c : channelControls_) c->OnLeftButtonDown(x, y);
}

intptr_t VindrelUserInterface::OnKeyDown(int virtualKey) {
    Win32_WindowlessTimeSlider* slider = timeSliderControl_;
    switch (virtualKey) {
    case kVkF1:
        ShowHelp();
        break;
    case kVkEscape:
        // Drops the annotation being typed (and its stamp), then the time
        // being typed into the slider.
        if (annotations_) annotations_->ResetEntry();
        if (slider) slider->KeyChar(kVkEscape);
        break;
    case kVkLeft:
        if (slider) slider->PreviousField();
        break;
    case kVkRight:
        if (slider) slider->NextField();
        break;
    case kVkUp:
        if (slider) slider->ArrowUp();
        break;
    case kVkDown:
        if (slider) slider->ArrowDown();
        break;
    case kVkF3:
        FindNextAnnotation();
        break;
    default:
        // A digit or A/P typed into the time slider: Play starts at the
        // time typed.
        seekPending_ = true;
        if (slider) slider->KeyChar(virtualKey);
        break;
    }
    return 0;
}

void VindrelUserInterface::OnHotKey(uint32_t id, plat::msg::LParam lParam) {
    switch (id) {
    // The id only tells that this is one of the nine solo keys; which one comes from lParam, where
    // ServeHotkeys has put the virtual key.
    case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9:
        SoloChannelByKey(lParam);
        break;
    case 10:
    case 13:
        // Play state 1 alone leads to a pause; any other state, or no audio player, leads to Play.
        if (audioPlayer_ && audioPlayer_->getPlayState() == 1) {
            Pause();
        } else {
            Play();
        }
        break;
    case 11:
    case 14:
        advanceStepSeconds_ = advanceSeconds_;
        Advance();
        break;
    case 12:
    case 15:
        rewindStepSeconds_ = rewindSeconds_;
        Rewind();
        break;
    case 16:
    case 17:
        if (speedControl_) speedControl_->SetPosition(speedControl_->GetPosition() + (id == 16 ? -1 : 1));
        break;
    case 18:
        if (masterChannelControl_) masterChannelControl_->NudgeUp();
        SyncChannelStrip();
        break;
    case 19:
        if (masterChannelControl_) masterChannelControl_->NudgeDown();
        SyncChannelStrip();
        break;
    case 20:
        // Posted, not run here, so the hot key is answered before the command starts, and the
        // command passes the same table lookup as a menu choice.
        plat::msg::PostMessage(MessageTarget(), kit::kCommand, 32771, 0);
        break;
    case 21:
        plat::msg::PostMessage(MessageTarget(), kit::kCommand, 32797, 0);
        break;
    default:
        break;
    }
}

bool VindrelUserInterface::ServeHotkeys() {
    // Other programs of the user send hot keys as a call on the suite bus;
    // the window takes them in order, as posted hot-key messages.
    return bus_.ServeHotkeys([target = MessageTarget()](uint32_t id, uint32_t virtualKey) {
        // The key goes into bits 16 to 31 and the low word stays zero: key 49 arrives as 49 *
        // 65536 = 3211264. The lambda holds the target id and not the window, so it needs no
        // window pointer when a call comes in.
        return plat::msg::PostMessage(target, kit::kHotKey, id,
                                      static_cast<plat::msg::LParam>(static_cast<uint64_t>(virtualKey & 0xFFFF) << 16));
    });
}

void VindrelUserInterface::ShowAbout() {
    PlayerAboutDialog about(this);
    about.exec();
}

bool VindrelUserInterface::ShowHelp() {
    auto* help = static_cast<PlayerHelpWindow*>(helpWindow_);
    // Made on first use and kept in helpWindow_ for the next request. The static_cast above is
    // unchecked, so nothing but a PlayerHelpWindow may be stored there.
    if (!help) {
        help = new PlayerHelpWindow(this);
        helpWindow_ = help;
    }
    return help->ShowGuide();
}
