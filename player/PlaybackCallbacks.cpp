/*
 * Carries the audio player's reports from its output thread to the timeline, the channel strip and
 * the window. Install registers two static functions with this object as context, and they forward
 * to it. For each accepted piece ChunkPlayed first updates the shared data and then posts a
 * message. The settings other threads may change are atomic; the meter's own bookkeeping belongs
 * to the output thread.
 */
#include "player/PlaybackCallbacks.h"

#include <algorithm>

#include "CommonLibrary/audioVideo/Win32AudioVideoPlayer.h"
#include "platform/messages/message_target.h"
#include "player/PlaybackMessages.h"

namespace {
// A channel's meter shows 1000 x its power level.
constexpr double kMeterScale = 1000.0;
}  // namespace

PlaybackCallbacks::PlaybackCallbacks(const Context& context) : context_(context) {}

void PlaybackCallbacks::Install() {
    if (!context_.player) return;
    // The player keeps a raw pointer to this object, which must therefore stay alive and in place
    // while callbacks can come.
    context_.player->setChunkPlayedCallback(&PlaybackCallbacks::OnChunkPlayed, this);
    context_.player->setVideoFrameCallback(&PlaybackCallbacks::OnVideoFrameReady, this);
}

void PlaybackCallbacks::OnChunkPlayed(double startTime, double, float, void* context, TransactionId) {
    if (context) static_cast<PlaybackCallbacks*>(context)->ChunkPlayed(startTime);
}

void PlaybackCallbacks::OnVideoFrameReady(void* context) {
    auto* self = static_cast<PlaybackCallbacks*>(context);
    if (self && self->context_.videoFrame) self->context_.videoFrame();
}

void PlaybackCallbacks::ChunkPlayed(double startTime) {
    if (context_.timeline) {
        // A piece the timeline refuses, such as one dropped by a seek but still reported, must not
        // move the play time, meters or followed annotation.
        if (!context_.timeline->AcceptHeard(startTime)) return;
        context_.timeline->SetPlayTime(startTime);
    }
    if (context_.heard) context_.heard(startTime);
    plat::msg::PostMessage(context_.window, playback_msg::kChunkPlayed, 0, 0);

    // Meters: a millisecond tick in 32 bits, compared with wrap-around.
    const auto now = static_cast<uint32_t>(context_.clock->CounterNs() / 1000000);
    // Unsigned subtraction survives the wrap: from 4294967290 to 14 is 20 ms, enough for the
    // default refresh. metersShown_ lets the first piece through whatever the tick.
    if (context_.strip && context_.player &&
        (!metersShown_ || now - lastMeterTick_ >= meterRefreshMs_.load())) {
        metersShown_ = true;
        lastMeterTick_ = now;
        ChannelStrip::Levels levels;
        const size_t count = context_.strip->ChannelCount();
        levels.channels.resize(count);
        for (size_t i = 0; i < count; ++i) {
            levels.channels[i] = context_.player->powerLevelForChannelIs(static_cast<int>(i)) * kMeterScale;
            levels.master = std::max(levels.master, levels.channels[i]);
        }
        // Published before the message is posted, so the window finds the new levels when it
        // handles it.
        context_.strip->PublishLevels(std::move(levels));
        plat::msg::PostMessage(context_.window, playback_msg::kMetersChanged, 0, 0);
    }

    if (followPlay_.load() && context_.timeline) {
        const int position = context_.timeline->LatestAnnotationAtOrBefore(startTime);
        // A negative position means no annotation to follow. The last index is remembered, so
        // pieces within the same annotation post only once.
        if (position >= 0 && position != lastFollowed_.load()) {
            lastFollowed_ = position;
            plat::msg::PostMessage(context_.window, playback_msg::kFollowAnnotation,
                                   static_cast<plat::msg::WParam>(position), 0);
        }
    }
}
