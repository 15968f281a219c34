/*
 * Runs a sound server connection on a loop thread and turns the library's asynchronous replies
 * into waits with a time limit. Connect builds the loop, then the context, then starts the thread,
 * and a failure at any of these steps is undone through Disconnect. WaitLocked sleeps on the loop
 * until a callback or its own timer signals it, then tests the caller's condition again. The loop
 * lock guards what the callbacks and the waiting thread share, so callers must hold it around a
 * wait.
 */
#include "platform/audio/backend/pulse_connection.h"

#include <pulse/pulseaudio.h>
#include <sys/time.h>

namespace plat::audio {

namespace {

void SignalLoop(pa_context*, void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

// Lives on the stack of WaitLocked while the timer event points at it, so the event has to be
// freed before that function returns.
struct WaitTimer {
    pa_threaded_mainloop* loop;
    bool expired = false;
};

void TimerFired(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* user) {
    auto* timer = static_cast<WaitTimer*>(user);
    timer->expired = true;
    pa_threaded_mainloop_signal(timer->loop, 0);
}

}  // namespace

PulseLoopLock::PulseLoopLock(pa_threaded_mainloop* loop) : loop_(loop) {
    pa_threaded_mainloop_lock(loop_);
}

PulseLoopLock::~PulseLoopLock() {
    pa_threaded_mainloop_unlock(loop_);
}

PulseConnection::~PulseConnection() {
    Disconnect();
}

bool PulseConnection::Connect(const std::string& clientName, int timeoutMs, std::string* error) {
    Disconnect();
    loop_ = pa_threaded_mainloop_new();
    if (loop_ == nullptr) {
        *error = "cannot create the sound server main loop";
        return false;
    }
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), clientName.c_str());
    if (context_ == nullptr) {
        *error = "cannot create a sound server context";
        Disconnect();
        return false;
    }
    // Set before the context connects, so that no state change passes without waking the wait
    // below.
    pa_context_set_state_callback(context_, SignalLoop, loop_);
    if (pa_threaded_mainloop_start(loop_) < 0) {
        *error = "cannot start the sound server main loop";
        Disconnect();
        return false;
    }
    // Set only once the thread runs, because Disconnect uses it to decide whether there is a
    // thread to stop.
    running_ = true;
    bool ready = false;
    {
        PulseLoopLock lock(loop_);
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOFLAGS, nullptr) >= 0) {
            auto settled = [this] {
                pa_context_state_t state = pa_context_get_state(context_);
                return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
            };
            WaitLocked(settled, timeoutMs);
            ready = pa_context_get_state(context_) == PA_CONTEXT_READY;
        }
        if (!ready) {
            *error = "cannot connect to the sound server: " + LastError();
            // Saved while the context still exists: Disconnect below releases it, and
            // LastErrorCode then answers from this copy.
            lastErrorCode_ = pa_context_errno(context_);
        }
    }
    // Called after the lock's scope has ended, since stopping the loop joins its thread, which
    // needs the lock to finish.
    if (!ready) Disconnect();
    return ready;
}

void PulseConnection::Disconnect() {
    if (loop_ == nullptr) return;
    if (running_) {
        // Stopping comes first: with the thread gone no callback can run, so the context can be
        // taken down without the lock.
        pa_threaded_mainloop_stop(loop_);
        running_ = false;
    }
    if (context_ != nullptr) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
}

int PulseConnection::LastErrorCode() const {
    return context_ == nullptr ? lastErrorCode_ : pa_context_errno(context_);
}

std::string PulseConnection::LastError() const {
    if (context_ == nullptr) return "no context";
    return pa_strerror(pa_context_errno(context_));
}

bool PulseConnection::GoodLocked() const {
    return context_ != nullptr && pa_context_get_state(context_) == PA_CONTEXT_READY;
}

bool PulseConnection::WaitLocked(const std::function<bool()>& done, int timeoutMs) {
    if (done()) return true;
    WaitTimer timer{loop_};
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    struct timeval when;
    gettimeofday(&when, nullptr);
    pa_timeval_add(&when, static_cast<pa_usec_t>(timeoutMs) * PA_USEC_PER_MSEC);
    pa_time_event* event = api->time_new(api, &when, TimerFired, &timer);
    // The wait gives up the lock while it sleeps, and any signal on this loop ends it, also one
    // meant for something else. Hence the condition and the timer are tested after each wake.
    while (!done() && !timer.expired) {
        pa_context_state_t state = pa_context_get_state(context_);
        // A context that is still connecting counts as good, so Connect can wait here too; a
        // failed or terminated one ends the wait early.
        if (state != PA_CONTEXT_READY && !PA_CONTEXT_IS_GOOD(state)) break;
        pa_threaded_mainloop_wait(loop_);
    }
    if (event != nullptr) api->time_free(event);
    return done();
}

}  // namespace plat::audio
