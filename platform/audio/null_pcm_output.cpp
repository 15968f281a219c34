/*
 * Simulates playback by time alone: a buffer counts as played when the clock has passed its start
 * plus its length. Write, SetPaused and the base class's requests change shared state under one
 * mutex and wake the thread in Run, which works out the due times and reports finished tags. Run
 * starts over after every report, so that drop requests, pauses and the time are read again before
 * it sleeps.
 */
#include "platform/audio/null_pcm_output.h"

#include <algorithm>
#include <chrono>
#include <vector>


namespace plat::audio {

NullPcmOutput::NullPcmOutput() : NullPcmOutput(plat::SystemClock()) {}

NullPcmOutput::NullPcmOutput(plat::Clock& clock) : NullPcmOutput([&clock] { return clock.CounterNs(); }) {}

NullPcmOutput::NullPcmOutput(CounterSource counter) : counter_(std::move(counter)) {}

// Closed here and not left to the base class, because the thread runs this class's Run and uses
// its members, which are gone once this destructor ends.
NullPcmOutput::~NullPcmOutput() { Close(); }

bool NullPcmOutput::Open(uint32_t sampleRate, DoneHandler onDone, std::string* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!CanOpenLocked(error)) return false;
    if (sampleRate == 0) {
        if (error) *error = "a sample rate of 0";
        return false;
    }
    sampleRate_ = sampleRate;
    headStartNs_ = -1;
    StartLocked(std::move(onDone), "null-pcm-out");
    return true;
}

bool NullPcmOutput::Write(const int16_t* /*samples*/, size_t count, uint64_t tag) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!open_ || closing_) return false;
    // The samples are not kept; the count gives the length, and the arrival time gives the
    // earliest start.
    queue_.push_back({tag, count, counter_()});
    changed_.notify_all();
    return true;
}

void NullPcmOutput::SetPaused(bool paused) {
    std::lock_guard<std::mutex> lock(mutex_);
    const int64_t now = counter_();
    // Only a change of state has an effect here, so a repeated pause does not restart the hold.
    if (paused && !paused_) {
        // The buffer playing now is counted as begun, so the hold starts here.
        if (headStartNs_ < 0 && !queue_.empty()) headStartNs_ = std::max(queue_.front().writtenNs, lastEndNs_);
        heldSinceNs_ = now;
    } else if (!paused && paused_ && heldSinceNs_ >= 0) {
        // Time stood still while held: what plays goes on from where it stopped.
        const int64_t held = now - heldSinceNs_;
        // A 100 ms buffer begun at 0, held at 30 ms and released at 80 ms has its start moved by
        // 50 ms, so it ends at 150 ms.
        if (headStartNs_ >= 0) headStartNs_ += held;
        lastEndNs_ += held;
        heldSinceNs_ = -1;
    }
    paused_ = paused;
    changed_.notify_all();
}

size_t NullPcmOutput::Outstanding() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
}

uint64_t NullPcmOutput::PlayedSamples() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return played_;
}

void NullPcmOutput::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    std::vector<uint64_t> done;
    while (true) {
        if (TakeDropRequestLocked()) {
            // Dropped buffers are reported like played ones, but played_ is not raised for them.
            for (const Pending& p : queue_) done.push_back(p.tag);
            queue_.clear();
            headStartNs_ = -1;
        }
        const int64_t now = counter_();
        if (paused_) {
            if (!done.empty()) {
                ReportUnlocked(lock, &done);  // a reset while held hands back at once
                continue;
            }
            // Tested after the reports above, so that tags already gathered are handed back before
            // the thread ends.
            if (closing_) break;
            changed_.wait(lock);
            continue;
        }
        while (!queue_.empty()) {
            Pending& head = queue_.front();
            // A buffer starts when the one before it ends, or on arrival if the device was idle.
            // At 16000 Hz, two buffers of 1600 samples written at 0 and 20 ms end at 100 and 200
            // ms.
            if (headStartNs_ < 0) headStartNs_ = std::max(head.writtenNs, lastEndNs_);
            const int64_t due = headStartNs_ + static_cast<int64_t>(head.count * 1000000000ull / sampleRate_);
            if (now < due) break;
            done.push_back(head.tag);
            played_ += head.count;
            // The computed end is kept, not the time the thread noticed it, so late wakeups do not
            // add up over a run of buffers.
            lastEndNs_ = due;
            headStartNs_ = -1;
            queue_.pop_front();
        }
        if (!done.empty()) {
            ReportUnlocked(lock, &done);
            continue;
        }
        if (closing_) break;
        if (queue_.empty()) {
            changed_.wait(lock);
        } else {
            // The start is known here: the loop above sets it for the head before it breaks off on
            // a buffer that is not yet due.
            const int64_t due = headStartNs_ + static_cast<int64_t>(queue_.front().count * 1000000000ull / sampleRate_);
            // Capped at 5 ms because the counter may be one that does not advance with real time,
            // such as a test's, so a longer sleep could miss the due time.
            const int64_t waitNs = std::clamp<int64_t>(due - now, 0, 5000000);
            changed_.wait_for(lock, std::chrono::nanoseconds(waitNs));
        }
    }
}

}  // namespace plat::audio
