/*
 * Keeps a playback stream on a named sink supplied with zeros. Open makes the connection, then
 * creates and connects the stream under the loop lock and waits for it to become ready or fail.
 * From then on the server drives the work: OnWrite runs on the loop thread whenever samples are
 * wanted and fills the request. Close takes the stream down before the connection, and Open uses
 * it both to start afresh and to clean up after a failure.
 */
#include "platform/audio/backend/pulse_silent_output.h"

#include <pulse/pulseaudio.h>

#include <cstring>

namespace plat::audio {

PulseSilentOutput::~PulseSilentOutput() {
    Close();
}

bool PulseSilentOutput::Open(const std::string& sink, uint32_t samplingRate, int latencyMs, std::string* error) {
    Close();
    if (samplingRate == 0 || latencyMs <= 0) {
        *error = "invalid stream format";
        return false;
    }
    if (!connection_.Connect("Tamberlo silence", 5000, error)) return false;
    pa_sample_spec sampleSpec{};
    sampleSpec.format = PA_SAMPLE_S16LE;
    sampleSpec.channels = 1;
    sampleSpec.rate = samplingRate;
    pa_buffer_attr attr{};
    // The largest unsigned value leaves a setting to the server; tlength, the amount of sound to
    // keep buffered, is the one chosen here.
    attr.maxlength = static_cast<uint32_t>(-1);
    // Mono 16-bit samples take 2 bytes each, so 80 ms at 16000 Hz is 1280 samples, or 2560 bytes.
    attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(static_cast<pa_usec_t>(latencyMs) * PA_USEC_PER_MSEC, &sampleSpec));
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(-1);
    bool ready = false;
    {
        PulseLoopLock lock(connection_.Loop());
        stream_ = pa_stream_new(connection_.Context(), "silence", &sampleSpec, nullptr);
        if (stream_ == nullptr) {
            *error = "cannot create a stream: " + connection_.LastError();
        } else {
            pa_stream_set_state_callback(stream_, OnState, this);
            pa_stream_set_write_callback(stream_, OnWrite, this);
            // The first flag has the server fit the device's latency to tlength; the second ties
            // the stream to this sink, so it cannot be moved to another.
            auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
            if (pa_stream_connect_playback(stream_, sink.c_str(), &attr, flags, nullptr, nullptr) < 0) {
                *error = "cannot connect the stream: " + connection_.LastError();
            } else {
                // The wait releases the loop lock while it sleeps, which lets OnState run and wake
                // it at each state change.
                connection_.WaitLocked(
                    [this] {
                        pa_stream_state_t state = pa_stream_get_state(stream_);
                        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
                    },
                    5000);
                ready = pa_stream_get_state(stream_) == PA_STREAM_READY;
                if (!ready) *error = "the stream on \"" + sink + "\" did not start: " + connection_.LastError();
            }
        }
    }
    // Left until the lock is released, because Close stops the loop thread.
    if (!ready) Close();
    return ready;
}

void PulseSilentOutput::Close() {
    if (connection_.Loop() == nullptr) return;
    {
        PulseLoopLock lock(connection_.Loop());
        if (stream_ != nullptr) {
            // The callbacks are cleared first so that disconnecting cannot call back into this
            // object.
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_stream_set_write_callback(stream_, nullptr, nullptr);
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
            stream_ = nullptr;
        }
    }
    connection_.Disconnect();
}

void PulseSilentOutput::OnWrite(pa_stream* stream, size_t bytes, void* user) {
    auto* self = static_cast<PulseSilentOutput*>(user);
    // The library may lend a smaller buffer than asked for, so the request is filled in pieces:
    // for 6000 bytes and a buffer of 4096, a second round asks for the remaining 1904.
    while (bytes > 0) {
        void* buffer = nullptr;
        size_t size = bytes;
        if (pa_stream_begin_write(stream, &buffer, &size) < 0 || buffer == nullptr || size == 0) return;
        std::memset(buffer, 0, size);
        if (pa_stream_write(stream, buffer, size, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
        self->written_ += size;
        bytes = size < bytes ? bytes - size : 0;
    }
}

void PulseSilentOutput::OnState(pa_stream*, void* user) {
    auto* self = static_cast<PulseSilentOutput*>(user);
    pa_threaded_mainloop_signal(self->connection_.Loop(), 0);
}

}  // namespace plat::audio
