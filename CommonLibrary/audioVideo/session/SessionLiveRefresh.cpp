/*
 * Runs a timed loop that brings a session's listing and its decoders level with the files on disk.
 * The thread and direct callers share one pass, which lists first, then adds files, then re-reads
 * lengths. Each finished pass raises a counter that other threads can wait on.
 */
#include "CommonLibrary/audioVideo/session/SessionLiveRefresh.h"

#include <chrono>

#include "CommonLibrary/PointerChecks.h"

SessionLiveRefresh::SessionLiveRefresh(KelVorakSession* session, InterleavedAudioVideoDecoder* decoder,
                                       plat::Clock& clock)
    : session_(session), decoder_(decoder), clock_(clock) {}

SessionLiveRefresh::~SessionLiveRefresh() { stop(); }

bool SessionLiveRefresh::start(int intervalMs) {
    if (thread_.Joinable()) return false;
    stop_.Reset();
    return thread_.Start("session refresh", [this, intervalMs] { run(intervalMs); });
}

void SessionLiveRefresh::stop() {
    if (!thread_.Joinable()) return;
    stop_.Request();
    thread_.Join();
}

void SessionLiveRefresh::run(int intervalMs) {
    // Milliseconds to nanoseconds, widened first: 500 gives 500000000, but 3000 would overflow a
    // 32-bit int.
    const int64_t interval = static_cast<int64_t>(intervalMs) * 1000000;
    while (clock_.WaitUntil(clock_.CounterNs() + interval, stop_)) refreshOnce();
}

bool SessionLiveRefresh::refreshOnce() {
    CHECK_POINTER(session_, false);
    CHECK_POINTER(decoder_, false);
    session_->enumerateMediaFiles();
    // Asked after the listing, because the window depends on whether that listing found video.
    const double window = session_->getRefreshWindowSeconds();
    bool result = true;
    if (AudioDecoderGroup* group = decoder_->getAudioDecoderGroup()) {
        session_->updateAudioDecoderGroupForSession(group);
        result = group->refreshAllFileInformation(window) && result;
    }
    if (VideoDecoder* video = decoder_->getVideoDecoder()) {
        session_->updateVideDecoderForSession(video);
        // The refresh stands left of && so that it runs even when the audio refresh has failed.
        result = video->refreshAllFileInformation(window) && result;
    }
    {
        // Raised under the mutex so that a waiter between its test and its sleep cannot miss the
        // notification; failed passes count too.
        std::lock_guard<std::mutex> lock(passMutex_);
        ++passes_;
    }
    passDone_.notify_all();
    return result;
}

uint64_t SessionLiveRefresh::getPassCount() {
    std::lock_guard<std::mutex> lock(passMutex_);
    return passes_;
}

bool SessionLiveRefresh::waitForPassCount(uint64_t count, int timeoutMs) {
    std::unique_lock<std::mutex> lock(passMutex_);
    return passDone_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return passes_ >= count; });
}
