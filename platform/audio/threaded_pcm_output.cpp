/*
 * Holds the requests that callers leave for the playing thread, all under mutex_. Reset and
 * SetPaused record theirs and wake the thread; Close does the same, then joins it and releases the
 * device. The implementation's Run picks up drops through TakeDropRequestLocked and reports
 * finished tags through ReportUnlocked.
 */
#include "platform/audio/threaded_pcm_output.h"

#include "platform/sync/thread.h"

namespace plat::audio {

void ThreadedPcmOutput::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++resetRequests_;
    changed_.notify_all();
}

void ThreadedPcmOutput::Close() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!thread_.joinable()) return;
        closing_ = true;
        changed_.notify_all();
    }
    // Joined without the lock, because the thread needs mutex_ to see closing_ and finish its
    // reports.
    thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    CloseDeviceLocked();
    open_ = false;
}

void ThreadedPcmOutput::SetPaused(bool paused) {
    std::lock_guard<std::mutex> lock(mutex_);
    paused_ = paused;
    changed_.notify_all();
}

bool ThreadedPcmOutput::IsOpen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_;
}

bool ThreadedPcmOutput::CanOpenLocked(std::string* error) const {
    if (!open_ && !thread_.joinable()) return true;
    if (error) *error = "the output is open already";
    return false;
}

void ThreadedPcmOutput::StartLocked(DoneHandler onDone, const std::string& threadName) {
    onDone_ = std::move(onDone);
    closing_ = false;
    resetsHandled_ = resetRequests_;
    open_ = true;
    thread_ = std::thread([this, threadName] {
        plat::SetCurrentThreadName(threadName);
        Run();
    });
}

bool ThreadedPcmOutput::TakeDropRequestLocked() {
    if (resetRequests_ == resetsHandled_ && !closing_) return false;
    // Several resets merge into one drop: with 5 requested and 3 handled, this call returns true
    // and the next false, unless closing.
    resetsHandled_ = resetRequests_;
    return true;
}

void ThreadedPcmOutput::ReportUnlocked(std::unique_lock<std::mutex>& lock, std::vector<uint64_t>* tags) {
    std::vector<uint64_t> report;
    // tags is emptied before the lock is released, so tags added meanwhile are kept for the next
    // report. The handler may call Reset or SetPaused, but not Close, which would join its own
    // thread.
    report.swap(*tags);
    lock.unlock();
    if (onDone_)
        for (uint64_t tag : report) onDone_(tag);
    lock.lock();
}

}  // namespace plat::audio
