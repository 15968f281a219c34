#pragma once
#include <atomic>
#include <cstdint>

#include "CommonLibrary/audioVideo/session/SessionLiveRefresh.h"
#include "platform/messages/message.h"
#include "platform/sync/thread.h"
#include "platform/time/engine_clock.h"
#include "player/PlaybackTimeline.h"

// The live refresh of a session still being recorded: every interval of the
// clock the media library's refresh lists the session's files again and
// adds new files and channels to the decoders; then the channel 0 blocks go
// to the timeline and, with the channel count, to the window
// (playback_msg::kTimeLineChanged). stop() joins the thread, so the session
// and decoder it was given may be freed after it.
class PlayerLiveRefresh {
public:
    PlayerLiveRefresh(KelVorakSession* session, InterleavedAudioVideoDecoder* decoder, PlaybackTimeline* timeline,
                      plat::msg::TargetId window, plat::Clock& clock);
    ~PlayerLiveRefresh();
    PlayerLiveRefresh(const PlayerLiveRefresh&) = delete;
    PlayerLiveRefresh& operator=(const PlayerLiveRefresh&) = delete;

    bool start(int intervalMs = SessionLiveRefresh::kIntervalMs);
    void stop();
    // One pass on the calling thread.
    void refreshOnce();
    uint64_t passes() const { return passes_.load(); }

private:
    SessionLiveRefresh refresh_;
    InterleavedAudioVideoDecoder* decoder_;
    PlaybackTimeline* timeline_;
    plat::msg::TargetId window_;
    plat::Clock& clock_;
    plat::ClockWake stop_;
    plat::Thread thread_;
    std::atomic<uint64_t> passes_{0};
};

// The payload of playback_msg::kTimeLineChanged.
struct TimeLineUpdate {
    std::list<TimeBlock> blocks;
    int channelCount = 0;
};
