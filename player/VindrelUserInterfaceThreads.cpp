// The threads the main window owns: started by Initialize, stopped and
// joined by StopThreads (from Shutdown, or the destructor) before anything
// they use goes. Each reaches the window only by posting to its target.
#include "CommonLibrary/audioVideo/Win32AudioVideoPlayer.h"
#include "platform/messages/message_target.h"
#include "player/PlaybackCallbacks.h"
#include "player/PlaybackFeeder.h"
#include "player/PlayerMessages.h"
#include "player/VindrelUserInterface.h"

namespace {
constexpr int64_t kMs = 1000000;
constexpr int64_t kTickNs = 200 * kMs;
constexpr int64_t kJogNs = 10 * kMs;
// After each jog step the jog waits this long, and a rewind that lands in a
// gap goes this far before the earlier block's end.
constexpr int64_t kJogStepPauseNs = 150 * kMs;
constexpr int kSnapMarginSeconds = 3;

enum JogState { kJogIdle = 0, kJogAdvancing = 100, kJogRewinding = 200, kJogResume = 300, kJogPause = 400 };
}  // namespace

void VindrelUserInterface::StartThreads() {
    jogWake_.Reset();
    tickWake_.Reset();

    PlaybackCallbacks::Context reports;
    reports.player = audioPlayer_.get();
    reports.strip = &strip_;
    reports.timeline = &timeline_;
    reports.window = MessageTarget();
    reports.clock = clock_;
    if (videoWindow_) reports.videoFrame = [video = videoWindow_.get()] { video->Invalidate(); };
    callbacks_ = std::make_unique<PlaybackCallbacks>(reports);
    callbacks_->SetMeterRefreshMilliseconds(meterRefreshMilliseconds_);
    callbacks_->SetFollowPlay(followPlay_);
    callbacks_->Install();

    PlaybackFeeder::Context context;
    context.player = audioPlayer_.get();
    context.strip = &strip_;
    context.timeline = &timeline_;
    context.window = MessageTarget();
    context.clock = clock_;
    feeder_ = std::make_unique<PlaybackFeeder>(context);
    feeder_->Start();
    UseFeederTarget(feeder_->Id());

    // The jog thread turns a held rewind or advance into repeated seeks; it
    // looks at the jog state every 10 ms.
    jogThread_.Start("Jog", [this] { RunJog(); });
    StartPedal();
    // Exactly one tick thread: it asks the window to look at its
    // annotation database every 200 ms.
    tickThread_.Start("Tick", [this, target = MessageTarget()] {
        while (clock_->WaitUntil(clock_->CounterNs() + kTickNs, tickWake_))
            plat::msg::PostMessage(target, player_msg::kTick, 0, 0);
    });
}

void VindrelUserInterface::RunJog() {
    bool armed = true;
    while (clock_->WaitUntil(clock_->CounterNs() + kJogNs, jogWake_)) {
        const int state = jogState_.load();
        if (state == kJogRewinding || state == kJogAdvancing) {
            double t = timeline_.PlayTime();
            if (state == kJogRewinding) {
                t -= jogRewindStepSeconds_.load();
                const int snapped = timeline_.Ranges()->SnapToTimeBlock(static_cast<int>(t), true);
                if (snapped > 0) t = snapped - kSnapMarginSeconds;
            } else {
                t += jogAdvanceStepSeconds_.load();
            }
            if (feeder_) feeder_->Post(feeder_msg::kSeekAndPlay, static_cast<uintptr_t>(t < 0 ? 0 : t));
            armed = true;
            if (!clock_->WaitUntil(clock_->CounterNs() + kJogStepPauseNs, jogWake_)) return;
        } else if (state == kJogResume) {
            if (armed && feeder_) {
                feeder_->Post(feeder_msg::kPlay);
                plat::msg::PostMessage(MessageTarget(), playback_msg::kPlayButton, 1, 0);
            }
            armed = false;
        } else if (state == kJogPause) {
            if (feeder_) feeder_->Post(feeder_msg::kPause);
            plat::msg::PostMessage(MessageTarget(), playback_msg::kPlayButton, 0, 0);
            jogState_ = kJogIdle;
            armed = true;
        }
    }
}

void VindrelUserInterface::StopThreads() {
    StopPedal();
    jogWake_.Request();
    tickWake_.Request();
    jogThread_.Join();
    tickThread_.Join();
    // The feeder joins the live refresh and drops the session's objects.
    if (feeder_) feeder_->Stop();
    feeder_.reset();
    // The audio player joins its output thread as it goes, so no callback
    // runs after it; the video window draws through the player.
    if (videoWindow_) videoWindow_->hide();
    audioPlayer_.reset();
    videoWindow_.reset();
    callbacks_.reset();
}

int VindrelUserInterface::RunningThreads() const {
    return static_cast<int>(feeder_ && feeder_->Running()) + static_cast<int>(jogThread_.Joinable()) +
           static_cast<int>(tickThread_.Joinable()) + static_cast<int>(pedal_ != nullptr);
}
