// The foot pedal in the running player: the reader thread posts each state
// byte to the window, whose PedalJog turns it into transport, seeks and the
// jog on the GUI thread. The window's side of the pedal is a small adapter.
#include "CommonLibrary/audioVideo/AvDebugLogger.h"
#include "player/VindrelPedalAdapter.h"
#include "player/PlayerMessages.h"
#include "player/VindrelUserInterface.h"
#include "player/kit/Win32_WindowlessButton.h"

namespace {
int ButtonId(PedalTarget::Winding which) {
    return which == PedalTarget::Winding::Forward ? player_id::kAdvance : player_id::kRewind;
}
}  // namespace

void VindrelUserInterface::PedalAdapter::Play() { window_->Play(); }

void VindrelUserInterface::PedalAdapter::Pause() { window_->Pause(); }

void VindrelUserInterface::PedalAdapter::SeekTo(double seconds) {
    // The slider shows the place at once; the feeder holds there.
    window_->timeSlider_.SetPlayTime(seconds);
    if (Win32_WindowlessBase* slider = window_->FindControl(player_id::kTimeSlider)) slider->Invalidate();
    window_->SeekTo("Pedal", seconds, false);
}

TimeSliderModel& VindrelUserInterface::PedalAdapter::Slider() { return window_->timeSlider_; }

bool VindrelUserInterface::PedalAdapter::SetWindingPressed(Winding which, bool pressed) {
    auto* button = dynamic_cast<Win32_WindowlessButton*>(window_->FindControl(ButtonId(which)));
    if (!button) return false;
    if (pressed) {
        button->Press();
    } else {
        button->Release();
    }
    if (Win32_WindowlessBase* slider = window_->FindControl(player_id::kTimeSlider)) slider->Invalidate();
    return true;
}

bool VindrelUserInterface::PedalAdapter::WindingPressed(Winding which) const {
    auto* button = dynamic_cast<Win32_WindowlessButton*>(window_->FindControl(ButtonId(which)));
    return button && button->IsPressed();
}

void VindrelUserInterface::StartPedal() {
    pedalTarget_ = std::make_unique<PedalAdapter>(this);
    pedalJog_ = std::make_unique<PedalJog>(pedalTarget_.get());
    ApplyPedalSettings();
    Target().On(player_msg::kPedalState, [this](plat::msg::WParam state, plat::msg::LParam, plat::msg::Payload&) {
        if (pedalJog_) pedalJog_->HandlePedalState(static_cast<uint8_t>(state));
        return intptr_t{1};
    });
    pedal_ = std::make_unique<plat::input::FootPedal>();
    const plat::msg::TargetId window = MessageTarget();
    if (!pedal_->Start({}, pedalFolders_, [window](uint8_t state) {
            plat::msg::PostMessage(window, player_msg::kPedalState, state, 0);
        })) {
        // The player runs on without a pedal.
        AvDebugLogger::getInstance()->log(3, "Pellucan: the foot pedal's reader could not be started");
        pedal_.reset();
    }
}

void VindrelUserInterface::StopPedal() {
    // The reader goes first so that no state byte arrives for a jog that
    // has gone; a message already posted finds no jog and does nothing.
    if (pedal_) pedal_->Stop();
    pedal_.reset();
    pedalJog_.reset();
    pedalTarget_.reset();
}

void VindrelUserInterface::ApplyPedalSettings() {
    if (!pedalJog_) return;
    pedalJog_->SetOrientation(pedalOrientation_);
    pedalJog_->SetDurations(advanceSeconds_, rewindSeconds_);
    pedalJog_->SetRewindOnPlaySeconds(rewindOnPlaySeconds_);
}

bool VindrelUserInterface::PedalReading() const { return pedal_ && !pedal_->OpenDevice().empty(); }
