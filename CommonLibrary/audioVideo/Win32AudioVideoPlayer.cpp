/*
 * Plays audio pieces in order and keeps the finished ones for level display and drawing their
 * pictures. playChunk puts a buffer in both queued_ and notFinished_; writing it to the device
 * takes it from the first, and the device's done report moves it from the second to played_.
 * Starting, stopping and done reports are handled as messages on one output thread, while mutex_
 * guards the lists shared with callers. In state_, 0 means playing and 1 not playing.
 * startOutputThread has to run before playChunk, which refuses pieces until the slot semaphore
 * exists.
 */
#include "CommonLibrary/audioVideo/Win32AudioVideoPlayer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "CommonLibrary/PointerChecks.h"
#include "CommonLibrary/audioVideo/AvDebugLogger.h"
#include "CommonLibrary/audioVideo/MixedDecodedAudioChunk.h"
#include "platform/audio/alsa_pcm_output.h"
#include "platform/audio/null_pcm_output.h"

namespace {
// The stretched audio of one piece is at most this many bytes (3 s at 16 kHz).
constexpr uint32_t kStretchedBytes = 96000;
}  // namespace

// Each count is raised to at least 1. Setting speed 0 here also gives the tempo processor its
// format before the first piece.
Win32AudioVideoPlayer::Win32AudioVideoPlayer(int bufferCount, int playedHistoryCount, int prebufferCount)
    : bufferCount_(std::max(1, bufferCount)),
      playedHistoryCount_(std::max(1, playedHistoryCount)),
      prebufferCount_(std::max(1, prebufferCount)) {
    setSpeedPercent(0);
}

Win32AudioVideoPlayer::~Win32AudioVideoPlayer() {
    // The order matters: the thread ends first so that no handler is running, then the device is
    // closed so that it stops reading samples, and only then are the buffers deleted.
    if (outputThread_.Joinable()) {
        postToOutputThread(kQuitMessage);
        outputThread_.Join();
    }
    if (device_) {
        device_->Reset();
        device_->Close();
    }
    plat::MutexLock lock(mutex_);
    // Queued buffers are in notFinished_ too, so queued_ is merely cleared; deleting through it
    // would free them twice.
    for (Win32AudioBuffer* buffer : notFinished_) delete buffer;
    for (Win32AudioBuffer* buffer : played_) delete buffer;
    notFinished_.clear();
    queued_.clear();
    played_.clear();
}

void Win32AudioVideoPlayer::setDeviceErrorCallback(DeviceErrorCallback callback, void* argument) {
    deviceErrorCallback_ = callback;
    deviceErrorArgument_ = argument;
}

bool Win32AudioVideoPlayer::startOutputThread() {
    if (outputThread_.Joinable()) return false;
    // Starts with every slot free; a slot is taken per piece and returned on its done report.
    freeBuffers_ = std::make_unique<plat::Semaphore>(bufferCount_, bufferCount_);
    messages_.Id();  // reachable from now on
    return outputThread_.Start("wave-out", [this] {
        plat::SetCurrentThreadPriority(plat::ThreadPriority::TimeCritical);
        outputThreadProc();
    });
}

void Win32AudioVideoPlayer::postToOutputThread(uint32_t message) { plat::msg::PostMessage(messages_.Id(), message, 0, 0); }

void Win32AudioVideoPlayer::outputThreadProc() {
    plat::msg::Message message;
    while (messages_.Get(&message, plat::kInfinite)) {
        switch (message.id) {
        case kBufferDoneMessage:
            handleBufferDone();
            break;
        case kPlayMessage:
            handlePlay();
            break;
        case kStopMessage:
            handleStop();
            break;
        case kQuitMessage:
            // Leaves at once, so messages queued behind this one are not handled.
            return;
        default:
            break;
        }
    }
}

bool Win32AudioVideoPlayer::openWaveDeviceLocked(uint32_t sampleRate) {
    AvDebugLogger::getInstance()->log(AvDebugLogger::kInfo, "Win32AudioVideoPlayer::openWaveDevice(): Entered ...");
    // The report only posts a message, which keeps all list handling on the output thread.
    auto done = [this](uint64_t) { postToOutputThread(kBufferDoneMessage); };
    std::string error;
    // A given output is moved out here and so is tried once. When opening fails, the null output
    // takes over with the same rate and done report, so pieces keep moving through the lists
    // without sound.
    if (givenOutput_ || outputDeviceName_ != "null") {
        std::unique_ptr<plat::audio::PcmOutput> output = givenOutput_
                                                            ? std::move(givenOutput_)
                                                            : std::make_unique<plat::audio::AlsaPcmOutput>(outputDeviceName_);
        if (output->Open(sampleRate, done, &error)) {
            device_ = std::move(output);
            return true;
        }
        const std::string text = "Win32AudioVideoPlayer::openWaveDevice(): the sound output cannot be opened (" +
                                 error + "); playing on the null output";
        AvDebugLogger::getInstance()->log(AvDebugLogger::kSevere, "%s", text.c_str());
        // Called with mutex_ held by playChunk, so a slow callback holds up the handlers that need
        // the lock.
        if (deviceErrorCallback_) deviceErrorCallback_(text.c_str(), deviceErrorArgument_);
    }
    auto null = std::make_unique<plat::audio::NullPcmOutput>();
    if (!null->Open(sampleRate, done, &error)) {
        AvDebugLogger::getInstance()->log(AvDebugLogger::kSevere,
                                          "Win32AudioVideoPlayer::openWaveDevice(): the null output failed (%s)",
                                          error.c_str());
        return false;
    }
    device_ = std::move(null);
    usingNullOutput_ = true;
    return true;
}

bool Win32AudioVideoPlayer::holdsPairLocked(const AudioChunkWithCorrelatedVideoFrame* pair) const {
    auto holds = [pair](const std::list<Win32AudioBuffer*>& list) {
        return std::any_of(list.begin(), list.end(), [pair](Win32AudioBuffer* b) { return b->getPair() == pair; });
    };
    return holds(notFinished_) || holds(played_);
}

// Replaces the chunk's samples with tempo-changed ones. SoundTouch keeps unfinished input between
// calls, so a piece may yield few samples or none at first and the rest arrives with later pieces.
void Win32AudioVideoPlayer::stretchLocked(Win32AudioBuffer* buffer) {
    const int speed = speed_.load();
    // Slower speech needs more room: at -50 the factor is 5, so 1600 samples get room for 8000.
    // Speeding up shortens the sound, so the factor stays 1. The room is capped at 48000 samples,
    // which is kStretchedBytes.
    const int factor = speed < 0 ? std::max(1, std::abs(speed / 10)) : 1;
    AudioChunk* audio = buffer->getPair()->getAudioChunk();
    const uint32_t samples = audio->getBufferSize() / 2;
    const uint32_t room = std::min<uint32_t>(samples * static_cast<uint32_t>(factor), kStretchedBytes / 2);
    // The system's SoundTouch works on float samples: convert on the way in
    // and out, clamping to the 16-bit range.
    std::vector<soundtouch::SAMPLETYPE> input(samples);
    const auto* pcm = reinterpret_cast<const int16_t*>(audio->getBuffer());
    for (uint32_t i = 0; i < samples; ++i) input[i] = static_cast<soundtouch::SAMPLETYPE>(pcm[i]) / 32768.0f;
    soundTouch.putSamples(input.data(), samples);
    std::vector<soundtouch::SAMPLETYPE> output(room);
    const uint32_t received = soundTouch.receiveSamples(output.data(), room);
    std::vector<int16_t> stretched(received);
    for (uint32_t i = 0; i < received; ++i)
        stretched[i] = static_cast<int16_t>(std::lround(std::clamp(output[i] * 32768.0f, -32768.0f, 32767.0f)));
    if (!audio->reallocateBuffer(true, kStretchedBytes)) {
        // The earlier sample pointer can no longer be relied on, so the buffer is left with
        // nothing to play.
        buffer->setSamples(nullptr, 0);
        return;
    }
    audio->appendData(stretched.data(), received * 2);
    buffer->setSamples(reinterpret_cast<const int16_t*>(audio->getBuffer()), received);
}

// Owns the pair from the call on: a refused piece is deleted, and false is returned. A pair
// already held is the exception, as it still belongs to its first buffer; that case returns true.
bool Win32AudioVideoPlayer::playChunk(AudioChunkWithCorrelatedVideoFrame* pair, bool waitForFreeBuffer) {
    if (!pair) return false;
    std::unique_ptr<AudioChunkWithCorrelatedVideoFrame> owned(pair);
    if (!freeBuffers_) return false;
    // Waits before taking mutex_, because handleBufferDone needs that lock to free a slot. Without
    // waiting, a missing slot does not refuse the piece; the queue length below decides, and
    // giveSlotBack returns only a slot really taken.
    const bool tookSlot = freeBuffers_->Wait(waitForFreeBuffer ? plat::kInfinite : 0);
    plat::MutexLock lock(mutex_);
    auto giveSlotBack = [&] {
        if (tookSlot) freeBuffers_->Release(1);
    };
    if (holdsPairLocked(pair)) {
        owned.release();  // stays with its first buffer
        giveSlotBack();
        return true;
    }
    if (static_cast<int>(queued_.size()) >= bufferCount_) {
        giveSlotBack();
        return false;
    }
    AudioChunk* audio = pair->getAudioChunk();
    if (!audio || !audio->getBuffer()) {
        giveSlotBack();
        return false;
    }
    // The device is opened by the first usable piece, with that piece's sample rate.
    if (!device_ && !openWaveDeviceLocked(audio->getSampleRate())) {
        giveSlotBack();
        return false;
    }
    auto* buffer = new Win32AudioBuffer(owned.release(), device_.get());
    if (speed_.load() != 0) stretchLocked(buffer);
    queued_.push_back(buffer);
    notFinished_.push_back(buffer);
    // The flag is cleared before posting, so one waiting request leads to one play message.
    if (playPending_.load() && static_cast<int>(queued_.size()) >= piecesToStartWith()) {
        // The piece a waiting play request lacked: playing starts now.
        playPending_ = false;
        postToOutputThread(kPlayMessage);
    }
    return true;
}

int Win32AudioVideoPlayer::getFreeBufferCount() {
    plat::MutexLock lock(mutex_);
    // Counts only pieces not yet written: with 20 buffers and 5 queued it gives 15, however many
    // the device still holds.
    return bufferCount_ - static_cast<int>(queued_.size());
}

// Only asks for playing; handlePlay decides on the output thread. Clearing dataEnded_ brings back
// the full prebuffering.
bool Win32AudioVideoPlayer::play() {
    dataEnded_ = false;
    postToOutputThread(kPlayMessage);
    return true;
}

// Lets a recording shorter than the prebuffer be heard: a waiting request starts with whatever is
// queued. Without one, the flag still lowers the threshold for the next start.
void Win32AudioVideoPlayer::playOutTheRest() {
    plat::MutexLock lock(mutex_);
    dataEnded_ = true;
    if (playPending_.load() && !queued_.empty()) {
        playPending_ = false;
        postToOutputThread(kPlayMessage);
    }
}

// With prebufferCount_ 3, a start needs 4 pieces; once the data has ended, 1 is enough.
int Win32AudioVideoPlayer::piecesToStartWith() const { return dataEnded_.load() ? 1 : prebufferCount_ + 1; }

// Only stops further writing. Pieces already at the device play on, and their done reports write
// nothing while state_ is 1.
bool Win32AudioVideoPlayer::pause() {
    playPending_ = false;
    state_ = 1;
    return true;
}

// Each stop gets a number and waits until that many have been handled, so the end of an earlier
// stop does not release it. Posting under stopMutex_ keeps handleStop from counting before the
// number is given. Called on the output thread with waiting, it would run out the 5 seconds, as
// that thread does the stopping.
void Win32AudioVideoPlayer::stop(bool noWait) {
    std::unique_lock<std::mutex> lock(stopMutex_);
    if (!plat::msg::PostMessage(messages_.Id(), kStopMessage, 0, 0)) return;
    const int mine = ++stopsAsked_;
    if (noWait) return;
    stopDone_.wait_for(lock, std::chrono::seconds(5), [&] { return stopCount_.load() >= mine; });
}

// Translates the internal state: 1 (not playing) is reported as 2, 0 (playing) as 1.
int Win32AudioVideoPlayer::getPlayState() const { return state_.load() == 1 ? 2 : 1; }

void Win32AudioVideoPlayer::writeOldestQueuedLocked(int count) {
    for (int i = 0; i < count && !queued_.empty(); ++i) {
        Win32AudioBuffer* buffer = queued_.front();
        // The buffer stays in notFinished_, which keeps it owned while the device reads it.
        queued_.pop_front();
        buffer->write();
    }
}

void Win32AudioVideoPlayer::handlePlay() {
    std::unique_lock<plat::Mutex> lock(mutex_);
    // A play message that arrives during playing changes nothing.
    if (state_.load() != 1) return;
    if (static_cast<int>(queued_.size()) < piecesToStartWith()) {
        // Not enough to start with yet: the piece that makes it enough asks
        // again (playChunk), so playing starts as soon as it can.
        ++prebufferRetries_;
        playPending_ = true;
        return;
    }
    playPending_ = false;
    deficit_ = 0;
    // With prebufferCount_ 3 and 4 pieces queued, 2 go to the device and 2 stay behind; from then
    // on done reports bring the next ones.
    writeOldestQueuedLocked(prebufferCount_ - 1);
    state_ = 0;
}

void Win32AudioVideoPlayer::handleStop() {
    // The feeder opens the device under the lock; once open it stays.
    plat::audio::PcmOutput* device = nullptr;
    {
        plat::MutexLock lock(mutex_);
        device = device_.get();
    }
    // Reset runs without mutex_, so feeding and drawing are not held up by it.
    if (device) device->Reset();
    plat::MutexLock lock(mutex_);
    playPending_ = false;
    dataEnded_ = false;
    // Deletes only pieces never written. Those already handed to the device stay in notFinished_
    // until handleBufferDone moves them on.
    while (!queued_.empty()) {
        Win32AudioBuffer* buffer = queued_.back();
        queued_.pop_back();
        notFinished_.remove(buffer);
        delete buffer;
    }
    // Frees slots until the semaphore is full and refuses more, which also wakes a playChunk
    // waiting for one.
    while (freeBuffers_->Release(1)) {
    }
    state_ = 1;
    {
        // Counted under stopMutex_ so that a waiter cannot miss the change between its test and
        // its sleep. stop does not take mutex_, so holding both here cannot deadlock with it.
        std::lock_guard<std::mutex> stopLock(stopMutex_);
        ++stopCount_;
    }
    stopDone_.notify_all();
}

void Win32AudioVideoPlayer::handleBufferDone() {
    plat::MutexLock lock(mutex_);
    const auto q = static_cast<uint32_t>(queued_.size());
    freeBuffers_->Release(1);
    if (state_.load() == 0) {
        // deficit_ remembers reports that found nothing to write. After one such report it is 1;
        // if the next finds 3 pieces queued, 2 are written and the device holds as many as before.
        if (q == 0) {
            ++deficit_;
        } else if (q >= deficit_ + 1) {
            writeOldestQueuedLocked(static_cast<int>(deficit_ + 1));
            deficit_ = 0;
        } else {
            writeOldestQueuedLocked(static_cast<int>(q));
            deficit_ -= q;
        }
    }
    // The message names no buffer, so the oldest unfinished one is taken; this relies on the
    // device finishing pieces in the order written.
    if (!notFinished_.empty()) {
        const bool wasLast = notFinished_.size() == 1;
        Win32AudioBuffer* buffer = notFinished_.front();
        notFinished_.pop_front();
        played_.push_back(buffer);
        AudioChunkWithCorrelatedVideoFrame* pair = buffer->getPair();
        AudioChunk* audio = pair->getAudioChunk();
        // Callbacks run on the output thread with mutex_ held. The history is trimmed only
        // afterwards, so the pair is still alive here.
        if (chunkPlayedCallback_ && audio) {
            auto* decoded = dynamic_cast<DecodedAudioChunk*>(audio);
            const float level = decoded ? decoded->getPowerLevel(true) : 0.0f;
            chunkPlayedCallback_(audio->getEpochTime(), audio->getDuration(), level, chunkPlayedArgument_,
                                 *audio->getTransactionId());
        }
        if (pair->getVideoFrame() && videoFrameCallback_) videoFrameCallback_(videoFrameArgument_);
        if (wasLast && state_.load() == 0) {
            // The device ran dry: start again after prebuffering.
            state_ = 1;
            postToOutputThread(kPlayMessage);
        }
    }
    // Each report adds at most one piece, so removing one keeps the history within its limit.
    if (static_cast<int>(played_.size()) > playedHistoryCount_) {
        delete played_.front();
        played_.pop_front();
    }
}

void Win32AudioVideoPlayer::flushTempoProcessor() {
    plat::MutexLock lock(mutex_);
    // Drops sound carried over from earlier pieces, so that it does not run into the next one
    // after a jump.
    soundTouch.clear();
}

void Win32AudioVideoPlayer::setSpeedPercent(int percent) {
    plat::MutexLock lock(mutex_);
    // At -10 the factor in stretchLocked would be 1, with no room for the longer sound; -20 gives
    // 2.
    const int p = percent == -10 ? -20 : percent;
    speed_ = p;
    soundTouch.setSampleRate(16000);
    soundTouch.setChannels(1);
    // A change in percent: -50 halves the tempo and 100 doubles it, with the pitch kept.
    soundTouch.setTempoChange(static_cast<double>(p));
    soundTouch.setPitchSemiTones(0);
    soundTouch.setRateChange(0);
    soundTouch.setSetting(SETTING_USE_QUICKSEEK, 1);
    soundTouch.setSetting(SETTING_USE_AA_FILTER, 0);
    soundTouch.setSetting(SETTING_SEQUENCE_MS, 40);
    soundTouch.setSetting(SETTING_SEEKWINDOW_MS, 15);
    soundTouch.setSetting(SETTING_OVERLAP_MS, 8);
}

float Win32AudioVideoPlayer::powerLevelForChannelIs(int channel) {
    plat::MutexLock lock(mutex_);
    if (played_.empty()) return 0.0f;
    // The back of played_ is the piece finished last. For a decoded chunk that is not mixed, the
    // channel number is ignored.
    AudioChunk* audio = played_.back()->getPair()->getAudioChunk();
    CHECK_POINTER(audio, 0.0f);
    if (auto* mixed = dynamic_cast<MixedDecodedAudioChunk*>(audio)) return mixed->getPowerLevelForChannel(channel);
    if (auto* decoded = dynamic_cast<DecodedAudioChunk*>(audio)) return decoded->getPowerLevel(true);
    return 0.0f;
}

bool Win32AudioVideoPlayer::drawCurrentVideoFrame(DrawFrameFunction draw, void* argument, int width, int height) {
    bool drawn = false;
    if (draw) {
        plat::MutexLock lock(mutex_);
        // Drops the newest pieces that carry no picture until one with a picture, or a single
        // piece, is left.
        while (played_.size() > 1 && !played_.back()->getPair()->getVideoFrame()) {
            delete played_.back();
            played_.pop_back();
        }
        if (!played_.empty()) {
            VideoSegmentFrame* frame = played_.back()->getPair()->getVideoFrame();
            const Image* image = frame ? frame->getImage() : nullptr;
            if (image) {
                const bool scaled = width != 0 || height != 0;
                // Drawn under the lock, so the output thread cannot delete the image meanwhile.
                // With width and height both 0 the image's own size is used.
                draw(image, 0, 0, scaled ? width : static_cast<int>(image->getWidth()),
                     scaled ? height : static_cast<int>(image->getHeight()), argument);
                drawn = true;
            }
        }
    }
    // Runs even without a draw function and keeps the newest piece for the next redraw or level
    // query. The lock is taken anew for each deletion, which lets the output thread in between.
    while (true) {
        plat::MutexLock lock(mutex_);
        if (played_.size() <= 1) break;
        delete played_.front();
        played_.pop_front();
    }
    return drawn;
}
