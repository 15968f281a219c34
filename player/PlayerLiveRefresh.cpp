/*
 * Runs a thread that refreshes the session at intervals, publishes the resulting blocks to the
 * timeline and posts them to the window. The wait starts after each pass ends, so a slow pass
 * delays the next one.
 */
#include "player/PlayerLiveRefresh.h"

#include <memory>

#include "platform/messages/message_target.h"
#include "player/PlaybackMessages.h"

PlayerLiveRefresh::PlayerLiveRefresh(KelVorakSession* session, InterleavedAudioVideoDecoder* decoder,
                                     PlaybackTimeline* timeline, plat::msg::TargetId window, plat::Clock& clock)
    : refresh_(session, decoder, clock), decoder_(decoder), timeline_(timeline), window_(window), clock_(clock) {}

// The thread uses this object's members, so it must be joined before they go.
PlayerLiveRefresh::~PlayerLiveRefresh() { stop(); }

bool PlayerLiveRefresh::start(int intervalMs) {
    if (thread_.Joinable()) return false;
    // stop() leaves its request set, which would end a restarted thread's first wait.
    stop_.Reset();
    return thread_.Start("live refresh", [this, intervalMs] {
        // Milliseconds to nanoseconds, widened first: 3000 ms gives 3000000000, too large for a
        // 32-bit int.
        const int64_t interval = static_cast<int64_t>(intervalMs) * 1000000;
        while (clock_.WaitUntil(clock_.CounterNs() + interval, stop_)) refreshOnce();
    });
}

void PlayerLiveRefresh::stop() {
    if (!thread_.Joinable()) return;
    stop_.Request();
    thread_.Join();
}

void PlayerLiveRefresh::refreshOnce() {
    refresh_.refreshOnce();
    auto update = std::make_unique<TimeLineUpdate>();
    if (AudioDecoderGroup* group = decoder_ ? decoder_->getAudioDecoderGroup() : nullptr) {
        group->getAvailableTimeBlocks(0, &update->blocks, true);
        update->channelCount = group->getDecoderCount();
    }
    // Done before the post, which moves update away.
    if (timeline_) timeline_->SetBlocks(update->blocks);
    plat::msg::PostMessage(window_, playback_msg::kTimeLineChanged, 0, 0, plat::msg::Payload::Of(std::move(update)));
    passes_.fetch_add(1);
}
