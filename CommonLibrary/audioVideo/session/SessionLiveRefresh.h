#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "CommonLibrary/audioVideo/session/InterleavedAudioVideoDecoder.h"
#include "CommonLibrary/audioVideo/session/KelVorakSession.h"
#include "platform/sync/thread.h"
#include "platform/time/engine_clock.h"

// Keeps an open session's decoders up to date while the recorder may still
// write it: every interval, on a thread of its own, lists the session's files
// anew, adds new channels and files to the interleaved decoder's group and
// video decoder, and re-reads the length of the files that started within
// the refresh window (an hour, a day without video). The decoders lock
// themselves, so the feeder thread goes on decoding meanwhile.
// The session and the decoder are the caller's and must outlive the refresh;
// the destructor stops and joins the thread.
class SessionLiveRefresh {
public:
    static constexpr int kIntervalMs = 500;

    // Paced by clock (tests give a manual one).
    SessionLiveRefresh(KelVorakSession* session, InterleavedAudioVideoDecoder* decoder,
                       plat::Clock& clock = plat::SystemClock());
    ~SessionLiveRefresh();
    SessionLiveRefresh(const SessionLiveRefresh&) = delete;
    SessionLiveRefresh& operator=(const SessionLiveRefresh&) = delete;

    // Starts the thread; the first pass runs one interval after the start.
    // False when it runs already or no thread could be made.
    bool start(int intervalMs = kIntervalMs);
    // Stops and joins the thread; nothing when it does not run.
    void stop();
    // One pass on the calling thread; the AND of the decoders' refreshes.
    bool refreshOnce();
    // Passes completed so far (by the thread or refreshOnce).
    uint64_t getPassCount();
    // Waits until at least count passes have completed; false when timeoutMs
    // passed first.
    bool waitForPassCount(uint64_t count, int timeoutMs);

private:
    void run(int intervalMs);

    KelVorakSession* session_;
    InterleavedAudioVideoDecoder* decoder_;
    plat::Clock& clock_;
    plat::ClockWake stop_;
    plat::Thread thread_;
    std::mutex passMutex_;
    std::condition_variable passDone_;
    uint64_t passes_ = 0;
};
