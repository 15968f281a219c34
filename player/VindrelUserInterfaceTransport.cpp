// Transport of the main window: play, pause, winding, seeking, the speed,
// the keyboard steps of the time slider and the channel strip's solo. Every
// request goes to the feeder as a posted message; nothing here waits.
#include <algorithm>
#include <cmath>

#include "CommonLibrary/audioVideo/AvDebugLogger.h"
#include "CommonLibrary/audioVideo/Win32AudioVideoPlayer.h"
#include "platform/fmt/c_format.h"
#include "platform/messages/message_target.h"
#include "player/ChannelStripLayout.h"
#include "player/PlayerMessages.h"
#include "player/PlaybackMessages.h"
#include "player/SealerState.h"
#include "player/VindrelUserInterface.h"


void VindrelUserInterface::PostToFeeder(uint32_t message, plat::msg::WParam wParam) {
    plat::msg::PostMessage(FeederTarget(), message, wParam, 0);
}

Win32_WindowlessPushButton* VindrelUserInterface::PlayButton() const {
    return dynamic_cast<Win32_WindowlessPushButton*>(FindControl(player_id::kPlay));
}

bool VindrelUserInterface::RefuseWithoutSession(const char* what) const {
    // A seal or unseal changes the session's files: nothing plays meanwhile.
    if (sealer_ && sealer_->sessionReleased) {
        AvDebugLogger::getInstance()->log(3, "Pellucan: %s ignored: a seal or unseal is under way", what);
        return true;
    }
    if (HasOpenSession()) return false;
    AvDebugLogger::getInstance()->log(3, "Pellucan: %s ignored: no session is open", what);
    return true;
}

void VindrelUserInterface::Play() {
    Win32_WindowlessPushButton* button = PlayButton();
    if (openingSession_ && !HasOpenSession() && !(sealer_ && sealer_->sessionReleased)) {
        // The session the window opens with (autoload) is still being read:
        // the click stays latched and plays once the session is shown.
        playWhenShown_ = true;
        if (button) {
            button->Press();
            button->SetLatched();
        }
        return;
    }
    if (RefuseWithoutSession("Play")) {
        // The click latched the button; it shows that nothing plays.
        if (button) {
            button->Release();
            button->ClearLatched();
        }
        return;
    }
    if (seekPending_) {
        SeekTo("", timeSlider_.PlayTime(), true);
        seekPending_ = false;
    }
    PostToFeeder(player_msg::kFeederPlay);
    if (button) {
        button->Press();
        button->SetLatched();
    }
}

void VindrelUserInterface::Pause() {
    playWhenShown_ = false;
    if (Win32_WindowlessPushButton* button = PlayButton()) {
        button->Release();
        button->ClearLatched();
    }
    if (RefuseWithoutSession("Pause")) return;
    PostToFeeder(player_msg::kFeederPause);
}

void VindrelUserInterface::Advance() { SeekTo("", timeSlider_.PlayTime() + advanceStepSeconds_.load(), true); }

void VindrelUserInterface::Rewind() {
    double t = timeSlider_.PlayTime() - rewindStepSeconds_;
    // A rewind into a gap between two recorded blocks starts three seconds
    // before the end of the earlier one.
    const int s = SnapToTimeBlock(static_cast<int>(std::floor(t)), true);
    if (s >= 1) t = s - 3;
    SeekTo("", t, true);
}

void VindrelUserInterface::SeekTo(const std::string&, double epochSeconds, bool play) {
    if (RefuseWithoutSession("a seek")) return;
    const auto second = static_cast<int32_t>(std::trunc(epochSeconds));
    PostToFeeder(play ? player_msg::kFeederSeekAndPlay : player_msg::kFeederSeekAndHold,
                 static_cast<plat::msg::WParam>(static_cast<intptr_t>(second)));
}

void VindrelUserInterface::JumpToLive(bool act) {
    Win32_WindowlessBase* live = FindControl(player_id::kConfidenceMonitor);
    if (!act || !live) return;
    double end = 0.0;
    for (const TimeSegment& r : timeSlider_.Ranges()) end = std::max(end, r.getEndEpochTime());
    plat::msg::PostMessage(MessageTarget(), player_msg::kSeekTo, player_id::kTimeSlider,
                           static_cast<plat::msg::LParam>(static_cast<int>(end - 3.0)));
    if (auto* button = dynamic_cast<Win32_WindowlessButton*>(live)) button->Release();
}

void VindrelUserInterface::ShowAnnotator(bool show) {
    if (!HasBackgroundImage()) return;
    const QPoint topLeft = pos();
    const int height = BackgroundImage().height() - (show ? 0 : 265);
    setGeometry(topLeft.x(), topLeft.y(), BackgroundImage().width(), std::max(1, height));
    update();
}

void VindrelUserInterface::ChangeSpeed(int position) {
    float factor = 1.0f - static_cast<float>(position) / 10.0f;
    int percent = -10 * position;
    // Position 1 plays and shows as position 2.
    if (percent == -10) {
        factor = 0.8f;
        percent = -20;
    }
    if (speedText_) speedText_->SetText(plat::Format("%.01fx", static_cast<double>(factor)));
    Pause();
    if (audioPlayer_) {
        audioPlayer_->stop(true);
        audioPlayer_->flushTempoProcessor();
        audioPlayer_->setSpeedPercent(percent);
    }
    speedPercent_ = percent;
}

void VindrelUserInterface::KeyboardStep(uint32_t message) {
    static constexpr int kSteps[] = {3600, 3600, 60, 60, 2, 2};
    const int index = static_cast<int>(message - player_msg::kStepHourLater);
    if (index < 0 || index >= 6) return;
    const int step = kSteps[index];
    const bool later = index % 2 == 0;
    advanceStepSeconds_ = step;
    rewindStepSeconds_ = step;
    if (Win32_WindowlessPushButton* play = PlayButton(); play && play->IsPressed()) {
        // Playing: the jog thread scans until the key is released.
        jogState_ = later ? 100 : 200;
        return;
    }
    if (RefuseWithoutSession("a keyboard step")) return;
    double t = timeSlider_.PlayTime() + (later ? step : -step);
    const int s = SnapToTimeBlock(static_cast<int>(t), !later);
    if (s > 0) t = s;
    timeSlider_.SetPlayTime(t);
    seekPending_ = true;
    update();
}

void VindrelUserInterface::SoloChannelByKey(plat::msg::LParam lParam) {
    const auto key = static_cast<unsigned>((static_cast<uint64_t>(lParam) >> 16) & 0xFFFF);
    if (key == '0') {
        for (const auto& c : channelControls_) c->Unmute();
        SyncChannelStrip();
        return;
    }
    const unsigned n = key - '0';
    if (n == 0 || n > channelControls_.size()) return;
    Win32_AudioChannelControl* chosen = channelControls_[n - 1].get();
    if (!chosen->IsMuted()) {
        for (const auto& c : channelControls_) {
            if (c.get() != chosen) c->Mute();
        }
    }
    chosen->Unmute();
    SyncChannelStrip();
}

void VindrelUserInterface::SetChannelControlCount(int count) {
    count = std::max(0, count);
    if (static_cast<int>(channelControls_.size()) == count) return;
    while (static_cast<int>(channelControls_.size()) > count) channelControls_.pop_back();
    while (static_cast<int>(channelControls_.size()) < count) {
        const int id = player_id::kFirstChannel + static_cast<int>(channelControls_.size());
        auto control = std::make_unique<Win32_AudioChannelControl>(this, 0, 0, 0, 0, id, false, false);
        control->Setup("Graphics\\PlayAll.png", "Graphics\\PlayAll-over.png", id, player_msg::kChannelMuted,
                       player_msg::kChannelUnmuted, player_msg::kChannelGain);
        channelControls_.push_back(std::move(control));
    }
    const std::vector<plat::gui::Rect> cells = ChannelStripLayout::Channels(count);
    for (size_t i = 0; i < channelControls_.size(); ++i) {
        Win32_AudioChannelControl& c = *channelControls_[i];
        const plat::gui::Rect now = c.GetRect();
        if (now == cells[i]) continue;
        // A new control starts with its marker in the middle; one that moves
        // (more channels, smaller controls) keeps the gain the user set.
        if (now.Empty()) {
            c.SetPosition(cells[i].x, cells[i].y, cells[i].w, cells[i].h);
        } else {
            c.Relocate(cells[i]);
        }
    }
    if (!masterChannelControl_) {
        auto master = std::make_unique<Win32_AudioChannelControl>(this, 0, 0, 0, 0, player_id::kMasterChannel, true,
                                                                  true);
        master->Setup("Graphics\\PlayAll.png", "Graphics\\PlayAll-over.png", player_id::kMasterMuteButton,
                      player_msg::kMasterMuted, player_msg::kMasterUnmuted, player_msg::kMasterGain);
        const plat::gui::Rect m = ChannelStripLayout::kMaster;
        master->SetPosition(m.x, m.y, m.w, m.h);
        masterChannelControl_ = master.get();
        controls_.push_back(std::move(master));
    }
    SyncChannelStrip();
    update();
}

void VindrelUserInterface::SyncChannelStrip() {
    // Only what differs is published: the strip replaces its snapshot whole
    // for each change, and mouse moves come often.
    const auto now = strip_.GetSettings();
    bool muteChanged = false, dragging = false;
    const auto sync = [&](Win32_AudioChannelControl& control, int index, const ChannelStrip::Channel* known) {
        const float gain = control.GetGain();
        const bool muted = control.IsMuted();
        dragging = dragging || control.IsDragging();
        if (!known || known->gain != gain) {
            strip_.SetGain(index, gain);
            gainPending_ = true;
        }
        if (!known || known->muted != muted) {
            strip_.SetMuted(index, muted);
            muteChanged = true;
        }
    };
    for (size_t i = 0; i < channelControls_.size(); ++i) {
        sync(*channelControls_[i], static_cast<int>(i), now && i < now->channels.size() ? &now->channels[i] : nullptr);
    }
    if (masterChannelControl_) sync(*masterChannelControl_, ChannelStrip::kMaster, now ? &now->master : nullptr);
    // What is queued for the ear was mixed with the old settings: a mute
    // acts at once, a gain once its drag has ended.
    if (muteChanged || (gainPending_ && !dragging)) {
        gainPending_ = false;
        if (feeder_) PostToFeeder(feeder_msg::kRemix);
    }
}
