#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "CommonLibrary/audioVideo/AudioMixer.h"
#include "CommonLibrary/audioVideo/AudioVideoCorrelator.h"
#include "platform/messages/queue_target.h"
#include "platform/sync/event.h"
#include "platform/sync/thread.h"
#include "platform/time/engine_clock.h"
#include "player/ChannelStrip.h"
#include "player/PlaybackMessages.h"
#include "player/PlaybackTimeline.h"
#include "player/PlayerLiveRefresh.h"
#include "player/PlayerSession.h"

class Win32AudioVideoPlayer;

// The payload of playback_msg::kSessionOpened: what the window shows and
// the annotations it lists from now on (the window's alone).
struct OpenedSession {
    SessionInfo info;
    DayAnnotations annotations;
};

// The player's feeder thread: it owns the open session's media objects and
// is their only user (apart from the live refresh it starts and joins), so
// every request reaches it as a message (PlaybackMessages.h) taken at the
// start of a pass:
//
// - play: starts the player (the first decoding call after a seek or an
//   opening takes five 0.144 s steps and queues every piece ready before the
//   player starts); seek-and-play and seek-and-hold position the decoders,
//   drop what is queued and prime again, the first then plays, the second
//   waits primed until play; pause stops feeding and the player.
// - remix drops what was mixed ahead and mixes again from the time heard,
//   playing or held as before, so a mute or a gain acts at once rather than
//   after the player's queue.
// - While playing, each pass hands one 0.03 s piece to the player (blocking
//   while its buffers are full, which paces the feeder to the sound output)
//   or decodes one more step, mixes it with one snapshot of the channel
//   strip and hands it to the correlator.
// - At the end of the data it lets the player play out what it holds, then
//   pauses itself and shows the play button stopped.
// - open session: stops and joins the live refresh, drops what the player
//   and correlator hold, opens the new session (disk work happens here, not
//   on the GUI thread), replaces its objects while idle, starts the live
//   refresh when asked and posts the result to the window.
//
// Whatever it changes on the window goes there as a posted message.
class PlaybackFeeder {
public:
    struct Context {
        Win32AudioVideoPlayer* player = nullptr;  // not owned; started already
        ChannelStrip* strip = nullptr;
        PlaybackTimeline* timeline = nullptr;
        plat::msg::TargetId window = plat::msg::kNoTarget;
        plat::Clock* clock = &plat::SystemClock();  // paces the live refresh
        int liveRefreshMs = SessionLiveRefresh::kIntervalMs;
    };
    enum class State { Idle, Playing, Held };
    // Time steps decoded at once after a seek or an opening: what the player
    // is primed with before it plays.
    static constexpr unsigned kPrimeSteps = 5;

    explicit PlaybackFeeder(const Context& context);
    ~PlaybackFeeder();
    PlaybackFeeder(const PlaybackFeeder&) = delete;
    PlaybackFeeder& operator=(const PlaybackFeeder&) = delete;

    bool Start();
    // Asks the thread to quit, releases it from any wait on the player or
    // the correlator, and joins it with the live refresh.
    void Stop();
    bool Running() const { return thread_.Joinable(); }

    // Where the requests go (the feeder's thread id, as it were).
    plat::msg::TargetId Id() const { return queue_.Id(); }
    bool Post(uint32_t message, uintptr_t wParam = 0);
    bool OpenSession(const SessionRequest& request);
    // Lets go of the open session (feeder_msg::kReleaseSession); released is
    // set once it has. False when the request could not be posted.
    bool ReleaseSession(std::shared_ptr<plat::Event> released);
    // Sets reached once everything posted before it has been handled
    // (feeder_msg::kMark). False when it could not be posted.
    bool Mark(std::shared_ptr<plat::Event> reached);

    State GetState() const { return state_.load(); }
    // Sessions opened so far (the window's swap follows by message).
    uint64_t Openings() const { return openings_.load(); }
    // Live refresh passes of the open session (0 without one).
    uint64_t RefreshPasses() const;

private:
    void Run();
    void Seek(uint32_t message, double t);
    // Mixes again, with the channel strip as it is now, from the time heard.
    void Remix();
    void Open(const SessionRequest& request);
    // Stops the live refresh, drops what is queued and goes idle.
    void StopSessionPlayback();
    // Starts the open session's live refresh, or stops and joins it.
    void SetLiveRefresh(bool on);
    // One feed step (see the class comment).
    void FeedStep();
    void BeginEndOfData();
    // While the player plays out what it holds at the end: true once done.
    bool Drained();
    void ShowPlayButton(bool playing);
    void DropQueuedPlayback();
    // Hands a piece to the player (waiting for a free buffer).
    void Queue(AudioChunkWithCorrelatedVideoFrame* piece);
    InterleavedAudioVideoDecoder* Decoder() const { return session_ ? session_->decoder.get() : nullptr; }

    Context context_;
    AudioMixer mixer_{false};
    AudioVideoCorrelator correlator_{90, 2, 0.03f, true, 0.0};
    plat::msg::QueueTarget queue_;
    plat::Thread thread_;
    std::atomic<bool> exited_{false};
    std::atomic<State> state_{State::Idle};
    std::atomic<uint64_t> openings_{0};

    // Feeder thread only.
    std::unique_ptr<PlayerSession> session_;
    std::unique_ptr<PlayerLiveRefresh> refresh_;
    // The refresh as RefreshPasses sees it, from any thread.
    mutable std::mutex refreshSeenMutex_;
    PlayerLiveRefresh* refreshSeen_ = nullptr;
    bool feeding_ = false;
    bool prime_ = false;
    bool draining_ = false;
    int drainStalls_ = 0;
    double drainLastHeard_ = 0.0;
    double lastQueued_ = 0.0;  // start of the last piece handed to the player
    unsigned steps_ = 5;
    int mode_ = 3;  // 0 seeked and playing, 1 seeked and held, 2 resumed, 3 never started
};
