#include "player/PlaybackFeeder.h"

#include <list>

#include "CommonLibrary/audioVideo/AvDebugLogger.h"
#include "CommonLibrary/audioVideo/Win32AudioVideoPlayer.h"
#include "platform/messages/message_target.h"

namespace {
// Passes idle in the queue's wait (10 ms each) before the end of the data
// gives up on the player playing out its tail (a device that stopped
// returning pieces).
constexpr int kIdleWaitMs = 10;
constexpr int kDrainStallPasses = 100;
}  // namespace

PlaybackFeeder::PlaybackFeeder(const Context& context) : context_(context) {
    correlator_.initialize();
    (void)queue_.Id();  // reachable from now on
}

PlaybackFeeder::~PlaybackFeeder() { Stop(); }

bool PlaybackFeeder::Start() {
    if (thread_.Joinable()) return false;
    exited_ = false;
    return thread_.Start("Feeder", [this] {
        Run();
        exited_ = true;
    });
}

void PlaybackFeeder::Stop() {
    if (!thread_.Joinable()) return;
    plat::msg::PostMessage(queue_.Id(), feeder_msg::kQuit, 0, 0);
    // The thread may wait for a free player buffer or a correlator slot;
    // dropping what they hold lets it run to the quit.
    while (!exited_.load()) {
        if (context_.player) context_.player->stop(true);
        correlator_.clearAll();
        plat::SleepMs(5);
    }
    thread_.Join();
}

bool PlaybackFeeder::Post(uint32_t message, uintptr_t wParam) {
    return plat::msg::PostMessage(queue_.Id(), message, wParam, 0);
}

bool PlaybackFeeder::OpenSession(const SessionRequest& request) {
    return plat::msg::PostMessage(queue_.Id(), feeder_msg::kOpenSession, 0, 0,
                                  plat::msg::Payload::Of(std::make_unique<SessionRequest>(request)));
}

bool PlaybackFeeder::ReleaseSession(std::shared_ptr<plat::Event> released) {
    return plat::msg::PostMessage(queue_.Id(), feeder_msg::kReleaseSession, 0, 0,
                                  plat::msg::Payload::Of(std::make_unique<std::shared_ptr<plat::Event>>(
                                      std::move(released))));
}

bool PlaybackFeeder::Mark(std::shared_ptr<plat::Event> reached) {
    return plat::msg::PostMessage(queue_.Id(), feeder_msg::kMark, 0, 0,
                                  plat::msg::Payload::Of(std::make_unique<std::shared_ptr<plat::Event>>(
                                      std::move(reached))));
}

uint64_t PlaybackFeeder::RefreshPasses() const {
    std::lock_guard<std::mutex> lock(refreshSeenMutex_);
    return refreshSeen_ ? refreshSeen_->passes() : 0;
}

void PlaybackFeeder::ShowPlayButton(bool playing) {
    plat::msg::PostMessage(context_.window, playback_msg::kPlayButton, playing ? 1 : 0, 0);
}

void PlaybackFeeder::Queue(AudioChunkWithCorrelatedVideoFrame* piece) {
    AudioChunk* audio = piece ? piece->getAudioChunk() : nullptr;
    if (audio) {
        lastQueued_ = audio->getEpochTime();
        if (context_.timeline) context_.timeline->PieceQueued(lastQueued_);
    }
    if (context_.player) context_.player->playChunk(piece, true);
    else delete piece;
}

void PlaybackFeeder::DropQueuedPlayback() {
    if (context_.player) {
        context_.player->pause();
        // Waits until the output thread dropped its queue, so nothing queued
        // after this (the primed pieces of a seek) is dropped with it.
        context_.player->stop(false);
    }
    correlator_.clearAll();
    // What the player dropped is still reported; it was not heard.
    if (context_.timeline) context_.timeline->BeginRun();
}

void PlaybackFeeder::Run() {
    AvDebugLogger::getInstance()->log(AvDebugLogger::kCoarseTrace,
                                      " VindrelUserInterface::DoPlayerFeeder(): Player feeder thread started.");
    bool running = true;
    while (running) {
        plat::msg::Message m;
        const bool waiting = !feeding_ && !draining_;
        const bool got = queue_.Get(&m, waiting ? kIdleWaitMs : 0);
        if (got) {
            switch (m.id) {
            case feeder_msg::kQuit:
                running = false;
                continue;
            case feeder_msg::kPause:
                if (context_.player) context_.player->pause();
                feeding_ = draining_ = false;
                state_ = State::Idle;
                continue;
            case feeder_msg::kPlay:
                if (context_.player) context_.player->play();
                mode_ = 2;
                feeding_ = true;
                draining_ = false;
                state_ = State::Playing;
                ShowPlayButton(true);
                break;
            case feeder_msg::kSeekAndPlay:
            case feeder_msg::kSeekAndHold:
                Seek(m.id, static_cast<double>(static_cast<uint32_t>(m.wParam)));
                break;
            case feeder_msg::kRemix:
                Remix();
                break;
            case feeder_msg::kOpenSession:
                if (auto* request = m.payload.As<SessionRequest>()) Open(*request);
                continue;
            case feeder_msg::kReleaseSession:
                StopSessionPlayback();
                session_.reset();
                if (auto* released = m.payload.As<std::shared_ptr<plat::Event>>(); released && *released)
                    (*released)->Set();
                continue;
            case feeder_msg::kMark:
                if (auto* reached = m.payload.As<std::shared_ptr<plat::Event>>(); reached && *reached)
                    (*reached)->Set();
                continue;
            case feeder_msg::kLiveRefresh:
                SetLiveRefresh(m.wParam != 0);
                continue;
            default:
                break;
            }
        }
        if (draining_) {
            if (Drained()) {
                draining_ = false;
                Post(feeder_msg::kPause);
                ShowPlayButton(false);
            }
            continue;
        }
        if (feeding_) FeedStep();
    }
    DropQueuedPlayback();
    SetLiveRefresh(false);
    session_.reset();
}

void PlaybackFeeder::Remix() {
    // What the player and the correlator hold was mixed with the old gains
    // and mutes, up to the player's whole queue ahead of the ear: it is
    // dropped and mixed again from the piece being heard.
    if (!Decoder() || !context_.timeline || mode_ == 3) return;
    const double heard = context_.timeline->PlayTime();
    Seek(state_ == State::Playing ? feeder_msg::kSeekAndPlay : feeder_msg::kSeekAndHold, heard);
}

void PlaybackFeeder::Seek(uint32_t message, double t) {
    if (context_.player) context_.player->pause();
    if (message == feeder_msg::kSeekAndPlay && context_.timeline) {
        const auto ranges = context_.timeline->Ranges();
        if (!ranges->Ranges().empty()) {
            if (t < ranges->RangeStart()) t = ranges->RangeStart();
            else if (t > ranges->RangeEnd()) t = ranges->RangeEnd();
        }
    }
    if (InterleavedAudioVideoDecoder* decoder = Decoder()) decoder->setPositionByWallClockTime(t, -1.0f, false);
    DropQueuedPlayback();
    if (context_.timeline) context_.timeline->SetPlayTime(t);
    steps_ = kPrimeSteps;
    lastQueued_ = 0.0;
    feeding_ = true;
    draining_ = false;
    prime_ = false;
    mode_ = message == feeder_msg::kSeekAndPlay ? 0 : 1;
    state_ = message == feeder_msg::kSeekAndPlay ? State::Playing : State::Held;
    ShowPlayButton(message == feeder_msg::kSeekAndPlay);
}

void PlaybackFeeder::FeedStep() {
    for (;;) {
        if (prime_) {
            prime_ = false;
            AudioChunkWithCorrelatedVideoFrame* piece = nullptr;
            while (correlator_.getNextCorrelatedChunk(&piece, false)) {
                Queue(piece);
            }
            if (mode_ == 0 && context_.player) context_.player->play();
            if (mode_ == 1) {
                // Held: nothing more until play or another seek.
                feeding_ = false;
                return;
            }
        }
        AudioChunkWithCorrelatedVideoFrame* piece = nullptr;
        if (correlator_.getNextCorrelatedChunk(&piece, false)) {
            Queue(piece);
            return;
        }
        InterleavedAudioVideoDecoder* decoder = Decoder();
        std::list<std::list<DecodedAudioChunk*>*> rounds;
        std::list<VideoSegmentFrame*> frames;
        const bool more = decoder && decoder->getNextDecodedChunksAndFrames(steps_, &rounds, &frames, false);
        if (steps_ != 1) {
            steps_ = 1;
            prime_ = true;
        }
        // Only the feeder takes pieces out of the correlator, so waiting for
        // a video slot could never end: a frame that finds none is dropped.
        for (VideoSegmentFrame* frame : frames) correlator_.addVideoFrameToCorrelate(frame, false);
        if (rounds.empty()) {
            if (prime_ && mode_ == 1) {
                // Held past the end: nothing to prime with.
                prime_ = false;
                feeding_ = false;
                return;
            }
            BeginEndOfData();
            return;
        }
        const std::shared_ptr<const ChannelStrip::Settings> strip =
            context_.strip ? context_.strip->GetSettings() : std::make_shared<const ChannelStrip::Settings>();
        std::vector<float> gains;
        std::vector<bool> mutes;
        for (std::list<DecodedAudioChunk*>* round : rounds) {
            ChannelStrip::MixerVectors(*strip, round->size(), &gains, &mutes);
            mixer_.addChunksToMix(round, &gains, &mutes);
            if (MixedDecodedAudioChunk* mixed = mixer_.mixedResultIs())
                correlator_.addUncompressedAudioChunkToCorrelate(mixed, true);
        }
        if (!more) return;
    }
}

void PlaybackFeeder::BeginEndOfData() {
    // Everything decoded is in the correlator or the player: play it out.
    if (prime_) {
        prime_ = false;
        AudioChunkWithCorrelatedVideoFrame* piece = nullptr;
        while (correlator_.getNextCorrelatedChunk(&piece, false)) {
            Queue(piece);
        }
        if (context_.player) context_.player->play();
    }
    // However little is left, it plays: no piece comes to fill a prebuffer.
    if (context_.player) context_.player->playOutTheRest();
    feeding_ = false;
    draining_ = true;
    drainStalls_ = 0;
    drainLastHeard_ = context_.timeline ? context_.timeline->PlayTime() : 0.0;
}

bool PlaybackFeeder::Drained() {
    AudioChunkWithCorrelatedVideoFrame* piece = nullptr;
    if (correlator_.getNextCorrelatedChunk(&piece, false)) {
        Queue(piece);
        return false;
    }
    if (!context_.player || !context_.timeline) return true;
    // Played out once the last piece queued has been heard.
    const double heard = context_.timeline->PlayTime();
    if (heard >= lastQueued_) return true;
    // A device that stopped returning pieces: give up on the tail once
    // nothing has been heard for a while.
    if (heard == drainLastHeard_) {
        if (++drainStalls_ >= kDrainStallPasses) return true;
    } else {
        drainStalls_ = 0;
        drainLastHeard_ = heard;
    }
    plat::SleepMs(kIdleWaitMs);
    return false;
}

void PlaybackFeeder::SetLiveRefresh(bool on) {
    if (!on) {
        if (refresh_) refresh_->stop();
        {
            // No reader of the pass count looks at it once it goes.
            std::lock_guard<std::mutex> lock(refreshSeenMutex_);
            refreshSeen_ = nullptr;
        }
        refresh_.reset();
        return;
    }
    if (refresh_ || !session_ || !session_->info.opened || !session_->media || !session_->decoder) return;
    refresh_ = std::make_unique<PlayerLiveRefresh>(session_->media.get(), session_->decoder.get(), context_.timeline,
                                                   context_.window, *context_.clock);
    refresh_->start(context_.liveRefreshMs);
    std::lock_guard<std::mutex> lock(refreshSeenMutex_);
    refreshSeen_ = refresh_.get();
}

void PlaybackFeeder::StopSessionPlayback() {
    SetLiveRefresh(false);
    DropQueuedPlayback();
    feeding_ = draining_ = prime_ = false;
    steps_ = kPrimeSteps;
    lastQueued_ = 0.0;
    mode_ = 3;
    state_ = State::Idle;
    ShowPlayButton(false);
}

void PlaybackFeeder::Open(const SessionRequest& request) {
    StopSessionPlayback();
    std::unique_ptr<PlayerSession> next = OpenPlayerSession(request);
    session_ = std::move(next);  // the previous session's objects go here, unused by anyone
    if (context_.timeline) {
        context_.timeline->SetBlocks(session_->info.blocks);
        if (!session_->info.blocks.empty()) context_.timeline->SetPlayTime(session_->info.blocks.front().start);
    }
    SetLiveRefresh(request.autoRefresh);
    auto opened = std::make_unique<OpenedSession>();
    opened->info = session_->info;
    opened->annotations = std::move(session_->annotations);
    openings_.fetch_add(1);
    plat::msg::PostMessage(context_.window, playback_msg::kSessionOpened, 0, 0,
                           plat::msg::Payload::Of(std::move(opened)));
}
