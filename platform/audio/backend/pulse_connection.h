#pragma once
#include <functional>
#include <string>

struct pa_threaded_mainloop;
struct pa_context;

namespace plat::audio {

// One connection to the sound server: a threaded main loop (its own thread,
// on which every stream callback runs) and a context connected to the default
// server ($PULSE_SERVER or the user's runtime folder). Callers lock the loop
// around every call into the library and wait on it for replies.
class PulseConnection {
public:
    PulseConnection() = default;
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    // Starts the loop and connects, waiting at most timeoutMs for the server.
    // False with the reason in *error when the server cannot be reached.
    bool Connect(const std::string& clientName, int timeoutMs, std::string* error);
    // Stops the loop thread and disconnects; streams must be gone already.
    void Disconnect();

    pa_threaded_mainloop* Loop() const { return loop_; }
    pa_context* Context() const { return context_; }
    // The library's text for the context's last error.
    std::string LastError() const;
    // The library's code of the context's last error (of the failed connect
    // once the context is gone).
    int LastErrorCode() const;

    // Waits on the loop (which the caller holds locked) until done() is true,
    // the context has failed or timeoutMs has passed; the callbacks signal the
    // loop. Returns done().
    bool WaitLocked(const std::function<bool()>& done, int timeoutMs);
    // True while the context is connected and usable.
    bool GoodLocked() const;

private:

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    bool running_ = false;
    int lastErrorCode_ = 0;
};

// Holds the loop lock for a scope.
class PulseLoopLock {
public:
    explicit PulseLoopLock(pa_threaded_mainloop* loop);
    ~PulseLoopLock();
    PulseLoopLock(const PulseLoopLock&) = delete;
    PulseLoopLock& operator=(const PulseLoopLock&) = delete;

private:
    pa_threaded_mainloop* loop_;
};

}  // namespace plat::audio
