/*
 * Turns changes in the pedal's state byte into transport calls and runs the timed jog of a held
 * winding pedal. HandlePedalState compares each byte with the last one and starts the timer;
 * handleJogTimer then moves only the slider and rearms itself. Playback catches up when the
 * release seeks to the slider's time. Which pedal is held is read from the target's winding
 * buttons, not kept here.
 */
#include "player/PedalJog.h"

#include "player/kit/TimeSliderModel.h"

namespace {
// Left, centre, right under orientations 0, 1 and 2.
constexpr PedalJog::Pedal kLayouts[3][3] = {
    {PedalJog::kFastForward, PedalJog::kPlay, PedalJog::kRewind},
    {PedalJog::kRewind, PedalJog::kPlay, PedalJog::kFastForward},
    {PedalJog::kRewind, PedalJog::kFastForward, PedalJog::kPlay},
};
}  // namespace

PedalJog::PedalJog(PedalTarget* target) : target_(target) {
    jogTimer_.setSingleShot(true);
    connect(&jogTimer_, &QTimer::timeout, this, &PedalJog::handleJogTimer);
}

PedalJog::Pedal PedalJog::PedalOf(int bit, int orientation) {
    if (bit < 0 || bit > 2) return kNone;
    // An orientation other than 1 or 2 falls back to layout 0.
    return kLayouts[orientation == 1 || orientation == 2 ? orientation : 0][bit];
}

void PedalJog::HandlePedalState(uint8_t state) {
    state &= 0x07;
    const uint8_t old = lastPedalState_;
    lastPedalState_ = state;
    if (state == old) return;
    // Which bit each pedal has, then the changes in the order play, fast
    // forward, rewind.
    int bitOf[4] = {-1, -1, -1, -1};
    // Each layout names all three pedals once, so every entry used below gets a bit; a missing one
    // would leave -1 as the shift count.
    for (int bit = 0; bit < 3; ++bit) bitOf[PedalOf(bit, orientation_)] = bit;
    for (Pedal pedal : {kPlay, kFastForward, kRewind}) {
        const uint8_t mask = static_cast<uint8_t>(1u << bitOf[pedal]);
        // With orientation 0, a change from 0 to 4 differs in bit 2 only, so just rewind is acted
        // on.
        if (((old ^ state) & mask) == 0) continue;
        const bool down = (state & mask) != 0;
        if (pedal == kPlay) {
            if (down) {
                target_->Play();
            } else {
                target_->SeekTo(target_->Slider().PlayTime() - rewindOnPlaySeconds_);
                target_->Pause();
            }
            continue;
        }
        const auto which = pedal == kFastForward ? PedalTarget::Winding::Forward : PedalTarget::Winding::Backward;
        if (down) {
            target_->Pause();
            // A running timer is left alone, so a second winding pedal joins the jog without an
            // extra early step.
            if (target_->SetWindingPressed(which, true) && !jogTimer_.isActive()) jogTimer_.start(kFirstStepMs);
        } else {
            target_->SetWindingPressed(which, false);
            target_->SeekTo(target_->Slider().PlayTime());
        }
    }
}

void PedalJog::handleJogTimer() {
    jogTimer_.stop();
    TimeSliderModel& slider = target_->Slider();
    double t = slider.PlayTime();
    // Forward is tested first and wins when both buttons are pressed.
    if (target_->WindingPressed(PedalTarget::Winding::Forward)) {
        t += advanceSeconds_;
        const int snapped = slider.SnapToTimeBlock(static_cast<int>(t), false);
        // A snap result of 0 or less is ignored and the unsnapped time is kept.
        if (snapped > 0) t = snapped;
    } else if (target_->WindingPressed(PedalTarget::Winding::Backward)) {
        t -= rewindSeconds_;
        const int snapped = slider.SnapToTimeBlock(static_cast<int>(t), true);
        if (snapped > 0) t = snapped;
    } else {
        return;  // the jog ends
    }
    slider.SetPlayTime(t);
    jogTimer_.start(kStepMs);
}
