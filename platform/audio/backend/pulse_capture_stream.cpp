/*
 * Records 16-bit mono sound from a PulseAudio source and hands it to a packet handler. Open
 * connects and waits until the stream runs, Start lets samples through, and Close undoes both. In
 * between, PulseAudio calls the On functions on its loop thread: OnRead passes fragments to
 * Deliver, which keeps what the handler does not take and offers it again with the next fragment.
 * The other threads take the loop lock before touching the stream, so handlers, which run on the
 * loop thread, must not call Start, Close or CurrentSource.
 */
#include "platform/audio/backend/pulse_capture_stream.h"

#include <pulse/pulseaudio.h>

#include <algorithm>

namespace plat::audio {

PulseCaptureStream::~PulseCaptureStream() {
    Close();
}

bool PulseCaptureStream::Open(const CaptureStream::Options& options, CaptureStream::PacketHandler packets,
                              CaptureStream::StatusHandler status, std::string* error) {
    // Ends any earlier stream first, so no callback can run while the options and handlers are
    // replaced.
    Close();
    options_ = options;
    packetHandler_ = std::move(packets);
    statusHandler_ = std::move(status);
    if (options_.samplingRate == 0 || options_.latencyMs <= 0) {
        *error = "invalid stream format";
        return false;
    }
    if (!connection_.Connect("Tamberlo " + options_.streamName, options_.connectTimeoutMs, error)) return false;

    pa_sample_spec sampleSpec{};
    sampleSpec.format = PA_SAMPLE_S16LE;
    sampleSpec.channels = 1;
    sampleSpec.rate = options_.samplingRate;
    pa_buffer_attr attr{};
    // The value -1 leaves a field to the server. Only fragsize is chosen here, since it sets how
    // much sound a recording stream delivers at a time: 50 ms at 16000 Hz is 800 samples, or 1600
    // bytes.
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(-1);
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(
        static_cast<pa_usec_t>(options_.latencyMs) * PA_USEC_PER_MSEC, &sampleSpec));

    bool ready = false;
    {
        // Held while the stream is set up, so the callbacks are in place before its first event
        // can arrive.
        PulseLoopLock lock(connection_.Loop());
        stream_ = pa_stream_new(connection_.Context(), options_.streamName.c_str(), &sampleSpec, nullptr);
        if (stream_ == nullptr) {
            *error = "cannot create a stream: " + connection_.LastError();
        } else {
            pa_stream_set_state_callback(stream_, OnState, this);
            pa_stream_set_read_callback(stream_, OnRead, this);
            pa_stream_set_moved_callback(stream_, OnMoved, this);
            pa_stream_set_suspended_callback(stream_, OnSuspended, this);
            // A named device is kept: recording another device than the one
            // configured would put the wrong voices in the record.
            auto flags = static_cast<pa_stream_flags_t>(
                PA_STREAM_ADJUST_LATENCY |
                (FollowsDefault() ? 0 : PA_STREAM_DONT_MOVE));
            // A null device asks the server for its default source.
            const char* device = FollowsDefault() ? nullptr : options_.source.c_str();
            if (pa_stream_connect_record(stream_, device, &attr, flags) < 0) {
                *error = "cannot connect the stream: " + connection_.LastError();
            } else {
                // OnState signals the loop at each state change. A failed stream ends the wait as
                // well as a ready one, so a refusal need not use up the timeout.
                connection_.WaitLocked(
                    [this] {
                        pa_stream_state_t state = pa_stream_get_state(stream_);
                        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
                    },
                    options_.connectTimeoutMs);
                ready = pa_stream_get_state(stream_) == PA_STREAM_READY;
                if (!ready) {
                    *error = "the stream on \"" + (FollowsDefault() ? std::string("default input") : options_.source) +
                             "\" did not start: " + connection_.LastError();
                }
            }
        }
    }
    // Runs after the lock's scope has ended, because Close locks the loop itself and then
    // disconnects. The error text was taken before this, while the connection still existed.
    if (!ready) Close();
    return ready;
}

// Only opens the gate in OnRead: the stream has been running since Open, so recording begins
// without a connection delay.
bool PulseCaptureStream::Start(std::string* error) {
    if (stream_ == nullptr) {
        *error = "the stream is not open";
        return false;
    }
    PulseLoopLock lock(connection_.Loop());
    // OnState says nothing about a stream that ends before started_ is set, so the caller learns
    // of it here.
    if (pa_stream_get_state(stream_) != PA_STREAM_READY) {
        *error = "the stream has ended: " + connection_.LastError();
        return false;
    }
    started_ = true;
    return true;
}

// Can be called again or before Open: without a loop there is nothing to undo. Samples still in
// the backlog are discarded and not counted as dropped.
void PulseCaptureStream::Close() {
    if (connection_.Loop() == nullptr) return;
    {
        PulseLoopLock lock(connection_.Loop());
        if (stream_ != nullptr) {
            // The callbacks go first, so that disconnecting does not reach OnState and get
            // reported as a stream that ended by itself.
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_stream_set_read_callback(stream_, nullptr, nullptr);
            pa_stream_set_moved_callback(stream_, nullptr, nullptr);
            pa_stream_set_suspended_callback(stream_, nullptr, nullptr);
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
            stream_ = nullptr;
        }
        started_ = false;
    }
    connection_.Disconnect();
    backlog_.clear();
}

// The name belongs to the stream, so it is copied into the result while the lock is still held.
std::string PulseCaptureStream::CurrentSource() {
    if (stream_ == nullptr) return "";
    PulseLoopLock lock(connection_.Loop());
    const char* name = pa_stream_get_device_name(stream_);
    return name != nullptr ? name : "";
}

void PulseCaptureStream::OnRead(pa_stream* stream, size_t, void* user) {
    auto* self = static_cast<PulseCaptureStream*>(user);
    const void* data = nullptr;
    size_t count = 0;
    // One callback can stand for several fragments, so it reads until nothing is left.
    while (pa_stream_readable_size(stream) > 0) {
        if (pa_stream_peek(stream, &data, &count) < 0) {
            self->Report("Could not get buffer: " + self->connection_.LastError(), true);
            return;
        }
        // Nothing was peeked, so there is nothing to drop either.
        if (count == 0) return;
        if (!self->started_) {
            // Open but not started: what the device hears now is not recorded.
        } else if (data == nullptr) {
            // A hole: the server had nothing for this span. Silence keeps the
            // stream's length equal to the time that passed.
            std::vector<uint8_t> silence(count, 0);
            // Counted as a hole here, and as delivered too once the handler takes the silence.
            self->holes_ += count;
            if (!self->holeReported_) {
                self->holeReported_ = true;
                self->Report("SILENCE DETECTED: no samples from \"" + self->options_.streamName + "\" for a while",
                             false);
            }
            self->Deliver(silence.data(), count);
        } else {
            // Real samples end the gap, so the next one is reported anew; a gap of many fragments
            // gives one message.
            self->holeReported_ = false;
            self->Deliver(static_cast<const uint8_t*>(data), count);
        }
        // Every peeked fragment is dropped, holes and unstarted sound included, or the next peek
        // would return it again. It comes last because data is valid only until the drop.
        pa_stream_drop(stream);
    }
}

// The handler returns how many bytes it took. If it takes 600 of 1000, the other 400 wait, and
// when 1000 more arrive it is offered all 1400, oldest first.
void PulseCaptureStream::Deliver(const uint8_t* bytes, size_t count) {
    if (!packetHandler_) return;
    if (backlog_.empty()) {
        // With no backlog the bytes go straight to the handler, and only a remainder is copied.
        // The min keeps a too large answer from running past the data.
        size_t taken = std::min(packetHandler_(bytes, count), count);
        delivered_ += taken;
        if (taken < count) backlog_.assign(bytes + taken, bytes + count);
    } else {
        backlog_.insert(backlog_.end(), bytes, bytes + count);
        size_t taken = std::min(packetHandler_(backlog_.data(), backlog_.size()), backlog_.size());
        delivered_ += taken;
        backlog_.erase(backlog_.begin(), backlog_.begin() + static_cast<std::ptrdiff_t>(taken));
    }
    // Two bytes a sample: at 16000 Hz, 500 ms of backlog allow 16000 bytes. With 17000 waiting,
    // the oldest 1000 go.
    size_t limit = static_cast<size_t>(options_.samplingRate) * 2 * static_cast<size_t>(options_.maxBacklogMs) / 1000;
    if (backlog_.size() > limit) {
        size_t excess = backlog_.size() - limit;
        backlog_.erase(backlog_.begin(), backlog_.begin() + static_cast<std::ptrdiff_t>(excess));
        dropped_ += excess;
        if (!overrunReported_) {
            overrunReported_ = true;
            Report("capture backlog of \"" + options_.streamName + "\" full: oldest samples dropped", true);
        }
    } else if (backlog_.empty()) {
        // Armed again only when the backlog is wholly empty, so a backlog hovering at the limit
        // gives one report, not one for each packet.
        overrunReported_ = false;
    }
}

void PulseCaptureStream::OnState(pa_stream* stream, void* user) {
    auto* self = static_cast<PulseCaptureStream*>(user);
    pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
        // Before Start a failure is returned by Open or Start instead.
        if (self->started_) {
            self->Report("capture stream \"" + self->options_.streamName + "\" ended: " + self->connection_.LastError(),
                         true);
        }
    }
    // Wakes the wait in Open, whatever the new state is.
    pa_threaded_mainloop_signal(self->connection_.Loop(), 0);
}

// Concerns streams on the default source, as a named one is connected with the flag that forbids
// moving.
void PulseCaptureStream::OnMoved(pa_stream* stream, void* user) {
    auto* self = static_cast<PulseCaptureStream*>(user);
    const char* name = pa_stream_get_device_name(stream);
    self->Report("capture stream \"" + self->options_.streamName + "\" now records " + (name ? name : "?"), false);
}

void PulseCaptureStream::OnSuspended(pa_stream* stream, void* user) {
    auto* self = static_cast<PulseCaptureStream*>(user);
    // The callback also comes when the device resumes; only the suspension is reported.
    if (pa_stream_is_suspended(stream) == 1) {
        self->Report("capture device of \"" + self->options_.streamName + "\" suspended", false);
    }
}

void PulseCaptureStream::Report(const std::string& text, bool isError) {
    if (statusHandler_) statusHandler_(text, isError);
}

}  // namespace plat::audio
