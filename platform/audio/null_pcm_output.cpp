#include "platform/audio/null_pcm_output.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/sync/thread.h"
#include "platform/time/clock.h"

namespace plat::audio {

NullPcmOutput::NullPcmOutput() : NullPcmOutput(&plat::PerformanceCounter) {}

NullPcmOutput::NullPcmOutput(CounterSource counter) : counter_(std::move(counter)) {}

NullPcmOutput::~NullPcmOutput() { Close(); }

bool NullPcmOutput::Open(uint32_t sampleRate, DoneHandler onDone, std::string* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (open_ || thread_.joinable()) {
        if (error) *error = "the output is open already";
        return false;
    }
    if (sampleRate == 0) {
        if (error) *error = "a sample rate of 0";
        return false;
    }
    sampleRate_ = sampleRate;
    onDone_ = std::move(onDone);
    closing_ = false;
    resetsHandled_ = resetRequests_;
    headStartNs_ = -1;
    open_ = true;
    thread_ = std::thread([this] {
        plat::SetCurrentThreadName("null-pcm-out");
        Run();
    });
    return true;
}

bool NullPcmOutput::Write(const int16_t* /*samples*/, size_t count, uint64_t tag) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!open_ || closing_) return false;
    queue_.push_back({tag, count, counter_()});
    changed_.notify_all();
    return true;
}

void NullPcmOutput::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++resetRequests_;
    changed_.notify_all();
}

void NullPcmOutput::Close() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!thread_.joinable()) return;
        closing_ = true;
        changed_.notify_all();
    }
    thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = false;
}

bool NullPcmOutput::IsOpen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_;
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
        if (resetRequests_ != resetsHandled_ || closing_) {
            resetsHandled_ = resetRequests_;
            for (const Pending& p : queue_) done.push_back(p.tag);
            queue_.clear();
            headStartNs_ = -1;
        }
        const int64_t now = counter_();
        while (!queue_.empty()) {
            Pending& head = queue_.front();
            if (headStartNs_ < 0) headStartNs_ = std::max(head.writtenNs, lastEndNs_);
            const int64_t due = headStartNs_ + static_cast<int64_t>(head.count * 1000000000ull / sampleRate_);
            if (now < due) break;
            done.push_back(head.tag);
            played_ += head.count;
            lastEndNs_ = due;
            headStartNs_ = -1;
            queue_.pop_front();
        }
        if (!done.empty()) {
            std::vector<uint64_t> report;
            report.swap(done);
            lock.unlock();
            if (onDone_)
                for (uint64_t tag : report) onDone_(tag);
            lock.lock();
            continue;
        }
        if (closing_) break;
        if (queue_.empty()) {
            changed_.wait(lock);
        } else {
            const int64_t due = headStartNs_ + static_cast<int64_t>(queue_.front().count * 1000000000ull / sampleRate_);
            const int64_t waitNs = std::clamp<int64_t>(due - now, 0, 5000000);
            changed_.wait_for(lock, std::chrono::nanoseconds(waitNs));
        }
    }
}

}  // namespace plat::audio
