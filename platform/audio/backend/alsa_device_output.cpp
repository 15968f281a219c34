/*
 * Plays queued 16-bit mono buffers through ALSA from one output thread. Write only queues a
 * buffer; Run, holding the mutex, copies queued samples into the device, works out from the
 * device's delay how far playback has come, and reports finished tags. A buffer moves from
 * waiting_ to inDevice_ once wholly written, and leaves when the played frame count reaches its
 * endFrame. Both counts run in frames since Open.
 */
#include "platform/audio/backend/alsa_device_output.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <chrono>


namespace plat::audio {

namespace {
// How often the thread looks at the device while buffers are out.
constexpr auto kPollInterval = std::chrono::milliseconds(5);
}  // namespace

AlsaDeviceOutput::AlsaDeviceOutput(std::string deviceName, int latencyMs)
    : deviceName_(std::move(deviceName)), latencyMs_(latencyMs) {}

// Closes while this class is still whole: in a base destructor the overrides and queues the output
// thread uses would already be gone.
AlsaDeviceOutput::~AlsaDeviceOutput() { Close(); }

bool AlsaDeviceOutput::Open(uint32_t sampleRate, DoneHandler onDone, std::string* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Every failure after the device is opened goes through here, so the handle is closed and pcm_
    // is null again when Open returns false.
    auto fail = [&](const std::string& what, int code) {
        if (error) *error = what + " of \"" + deviceName_ + "\": " + snd_strerror(code);
        if (pcm_) snd_pcm_close(pcm_);
        pcm_ = nullptr;
        return false;
    };
    if (!CanOpenLocked(error)) return false;
    // Non-blocking, so that a full device answers -EAGAIN instead of holding the thread, and with
    // it the mutex, inside a write.
    int code = snd_pcm_open(&pcm_, deviceName_.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (code < 0) {
        pcm_ = nullptr;
        return fail("cannot open", code);
    }
    // One channel makes a frame equal to a sample, which lets sample counts and frame counts be
    // mixed below. The latency goes in as microseconds: 200 ms becomes 200000.
    code = snd_pcm_set_params(pcm_, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, sampleRate, 1,
                              static_cast<unsigned>(latencyMs_) * 1000u);
    if (code < 0) return fail("cannot set 16-bit mono at the rate", code);
    snd_pcm_uframes_t bufferSize = 0;
    snd_pcm_uframes_t periodSize = 0;
    code = snd_pcm_get_params(pcm_, &bufferSize, &periodSize);
    if (code < 0) return fail("cannot read the buffer sizes", code);
    // Start as soon as one period is in, not when the whole buffer is full:
    // the player writes a few pieces and expects to hear them.
    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    code = snd_pcm_sw_params_current(pcm_, sw);
    if (code >= 0) code = snd_pcm_sw_params_set_start_threshold(pcm_, sw, periodSize);
    if (code >= 0) code = snd_pcm_sw_params(pcm_, sw);
    if (code < 0) return fail("cannot set the start threshold", code);

    framesWritten_ = 0;
    playedFloor_ = 0;
    StartLocked(std::move(onDone), "alsa-pcm-out");
    return true;
}

// Keeps the pointer, not a copy: the samples must stay valid until the tag is reported done.
bool AlsaDeviceOutput::Write(const int16_t* samples, size_t count, uint64_t tag) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!open_ || closing_) return false;
    waiting_.push_back({samples, count, 0, 0, tag});
    changed_.notify_all();
    return true;
}

void AlsaDeviceOutput::CloseDeviceLocked() {
    if (pcm_) snd_pcm_close(pcm_);
    pcm_ = nullptr;
}

// A partly written buffer is still in waiting_, so it counts once.
size_t AlsaDeviceOutput::Outstanding() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_.size() + inDevice_.size();
}

// A buffer of 1000 samples of which the device takes 600 stays at the front with written at 600;
// the next round goes on from sample 600.
void AlsaDeviceOutput::FillLocked() {
    while (!waiting_.empty()) {
        Buffer& head = waiting_.front();
        if (head.written < head.count) {
            const snd_pcm_sframes_t n = snd_pcm_writei(pcm_, head.samples + head.written, head.count - head.written);
            // The device is full; the head keeps its progress for the next round.
            if (n == -EAGAIN || n == 0) return;
            if (n < 0) {
                // An underrun or a suspend: start the device again; what was
                // in it has been played (the collector sees the same error).
                if (n == -EPIPE) playedFloor_ = framesWritten_;
                if (snd_pcm_recover(pcm_, static_cast<int>(n), 1) < 0) return;
                continue;
            }
            head.written += static_cast<size_t>(n);
            framesWritten_ += static_cast<uint64_t>(n);
            if (head.written < head.count) return;
        }
        // Starting from 0, buffers of 1000 and 500 samples end at frames 1000 and 1500. An empty
        // buffer gets the current count, so it is done when everything before it has played.
        head.endFrame = framesWritten_;
        inDevice_.push_back(head);
        waiting_.pop_front();
    }
    // Fewer frames than the start threshold would never start the device.
    if (snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED && !inDevice_.empty()) snd_pcm_start(pcm_);
}

void AlsaDeviceOutput::CollectPlayedLocked(std::vector<uint64_t>* done) {
    if (inDevice_.empty()) return;
    uint64_t played = playedFloor_;
    const snd_pcm_state_t state = snd_pcm_state(pcm_);
    if (state == SND_PCM_STATE_RUNNING || state == SND_PCM_STATE_DRAINING) {
        snd_pcm_sframes_t delay = 0;
        const int code = snd_pcm_delay(pcm_, &delay);
        if (code == 0) {
            // A negative delay counts as nothing left inside.
            const uint64_t inside = delay > 0 ? static_cast<uint64_t>(delay) : 0;
            // With 4800 frames written and a delay of 1200, 3600 have played: a buffer ending at
            // 3600 is done, one ending at 4800 is not. A delay above the written count gives 0
            // rather than wrapping round.
            played = std::max(played, framesWritten_ > inside ? framesWritten_ - inside : 0);
        } else if (code == -EPIPE) {
            played = framesWritten_;
        }
    } else if (state == SND_PCM_STATE_XRUN) {
        played = framesWritten_;
        snd_pcm_prepare(pcm_);
    }
    // Kept as the new floor, so a later, larger delay reading cannot move playback backwards.
    playedFloor_ = played;
    while (!inDevice_.empty() && inDevice_.front().endFrame <= played) {
        done->push_back(inDevice_.front().tag);
        inDevice_.pop_front();
    }
}

// Dropped buffers are reported like played ones, oldest first, so their owner gets each tag back.
void AlsaDeviceOutput::DropAllLocked(std::vector<uint64_t>* done) {
    snd_pcm_drop(pcm_);
    devicePaused_ = false;
    // A dropped device accepts no samples until it is prepared again.
    snd_pcm_prepare(pcm_);
    // framesWritten_ is not reset, so the floor moves up to it and later buffers keep counting
    // from there.
    playedFloor_ = framesWritten_;
    for (const Buffer& b : inDevice_) done->push_back(b.tag);
    for (const Buffer& b : waiting_) done->push_back(b.tag);
    inDevice_.clear();
    waiting_.clear();
}

void AlsaDeviceOutput::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    std::vector<uint64_t> done;
    while (true) {
        if (TakeDropRequestLocked()) {
            DropAllLocked(&done);
        } else if (paused_) {
            // Held: the device is paused where it can be; where it cannot,
            // what it holds plays out and nothing more goes in.
            if (!devicePaused_ && snd_pcm_state(pcm_) == SND_PCM_STATE_RUNNING && snd_pcm_pause(pcm_, 1) == 0)
                devicePaused_ = true;
            // A device that is still running down its contents goes on finishing buffers, and
            // their tags are reported during the pause.
            if (!devicePaused_) CollectPlayedLocked(&done);
        } else {
            if (devicePaused_) {
                snd_pcm_pause(pcm_, 0);
                devicePaused_ = false;
            }
            FillLocked();
            CollectPlayedLocked(&done);
        }
        if (!done.empty()) {
            ReportUnlocked(lock, &done);
            continue;
        }
        // Reached only with nothing left to report in this round, so collected tags are not lost
        // on closing.
        if (closing_) break;
        // Sleeps until notified when no progress is possible without a new call. Otherwise it
        // polls, because the device does not signal changed_ as it plays.
        if ((waiting_.empty() || paused_) && (inDevice_.empty() || devicePaused_))
            changed_.wait(lock);
        else
            changed_.wait_for(lock, kPollInterval);
    }
}

}  // namespace plat::audio
