#pragma once
#include <atomic>
#include <cstdint>
#include <functional>

#include "CommonLibrary/audioVideo/TransactionId.h"
#include "platform/messages/message.h"
#include "platform/time/engine_clock.h"
#include "player/ChannelStrip.h"
#include "player/PlaybackTimeline.h"

class Win32AudioVideoPlayer;

// What the audio player's output thread reports after every piece heard
// (OnChunkPlayed) and for every video frame due (OnVideoFrameReady). They
// run on that thread, so they touch no widget: the time heard goes to the
// timeline, the meter levels (at most every meterRefreshMilliseconds) to the
// channel strip, the annotation to follow to the window, each announced by
// a message posted to the window; the video frame's repaint is queued.
class PlaybackCallbacks {
public:
    struct Context {
        Win32AudioVideoPlayer* player = nullptr;
        ChannelStrip* strip = nullptr;
        PlaybackTimeline* timeline = nullptr;
        plat::msg::TargetId window = plat::msg::kNoTarget;
        // Queues a repaint of the video window (any thread).
        std::function<void()> videoFrame;
        plat::Clock* clock = &plat::SystemClock();
        // Told the start of every piece heard (tests and benchmarks).
        std::function<void(double)> heard;
    };

    explicit PlaybackCallbacks(const Context& context);
    // Sets both callbacks on the player, with this object as their context.
    void Install();

    void SetMeterRefreshMilliseconds(uint32_t ms) { meterRefreshMs_ = ms; }
    void SetFollowPlay(bool on) { followPlay_ = on; }
    // A new annotation list: nothing is taken as followed yet.
    void ResetFollow() { lastFollowed_ = -1; }

    static void OnChunkPlayed(double startTime, double durationSeconds, float level, void* context, TransactionId id);
    static void OnVideoFrameReady(void* context);

private:
    void ChunkPlayed(double startTime);

    Context context_;
    std::atomic<uint32_t> meterRefreshMs_{20};
    std::atomic<bool> followPlay_{false};
    std::atomic<int> lastFollowed_{-1};
    // Output thread only.
    uint32_t lastMeterTick_ = 0;
    bool metersShown_ = false;
};
