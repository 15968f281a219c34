/*
 * Runs queued jobs on one thread and hands their completions back to the owner's Qt event loop.
 * Queue puts a job in jobs_ and sets wake_; Loop runs it, moves its completion to finished_ and
 * writes to the eventfd, whose notifier calls Deliver on the owner's thread. The mutex guards both
 * queues and running_, and neither work nor completions run while it is held.
 */
#include "platform/gui/background_worker.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cstdint>

namespace plat::gui {

namespace {
std::mutex gateLock;
BackgroundWorker::Gate& JobGate() {
    static BackgroundWorker::Gate gate;
    return gate;
}
// Returns a copy, so the gate can block in a job without holding gateLock.
BackgroundWorker::Gate CurrentGate() {
    std::lock_guard lock(gateLock);
    return JobGate();
}
}  // namespace

void BackgroundWorker::SetJobGateForTesting(Gate gate) {
    std::lock_guard lock(gateLock);
    JobGate() = std::move(gate);
}

BackgroundWorker::BackgroundWorker(std::string threadName) : threadName_(std::move(threadName)) {
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ >= 0) {
        notifier_ = new QSocketNotifier(wakeFd_, QSocketNotifier::Read);
        QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [this] { Deliver(); });
    }
}

BackgroundWorker::~BackgroundWorker() {
    Stop();
    delete notifier_;
    if (wakeFd_ >= 0) close(wakeFd_);
}

bool BackgroundWorker::Queue(Work work, std::function<void()> delivered) {
    if (stopped_ || !work || wakeFd_ < 0) return false;
    // The thread starts with the first job, so a worker that is never used costs no thread.
    if (!thread_.Joinable() && !thread_.Start(threadName_, [this] { Loop(); })) return false;
    {
        std::lock_guard lock(m_);
        jobs_.push_back(Job{std::move(work), std::move(delivered)});
    }
    wake_.Set();
    return true;
}

void BackgroundWorker::Stop() {
    stopped_ = true;
    cancelled_.Set();
    std::deque<Job> dropped;
    {
        // Swapped out so that the dropped jobs' captures are destroyed after the lock is released,
        // on the owner's thread.
        std::lock_guard lock(m_);
        dropped.swap(jobs_);
    }
    // Wakes a Loop that is waiting on an empty queue; it then finds cancelled_ set and returns,
    // which lets Join finish.
    wake_.Set();
    if (thread_.Joinable()) thread_.Join();
    std::lock_guard lock(m_);
    finished_.clear();
}

bool BackgroundWorker::Busy() const {
    std::lock_guard lock(m_);
    return running_ || !jobs_.empty() || !finished_.empty();
}

void BackgroundWorker::Loop() {
    for (;;) {
        Job job;
        {
            std::lock_guard lock(m_);
            if (cancelled_.IsSet()) return;
            if (!jobs_.empty()) {
                job = std::move(jobs_.front());
                jobs_.pop_front();
                running_ = true;
            }
        }
        // An empty job means the queue was empty. Waiting only then means that one wake-up can
        // serve several queued jobs.
        if (!job.work) {
            wake_.Wait();
            continue;
        }
        if (const Gate gate = CurrentGate()) gate(cancelled_);
        if (!cancelled_.IsSet()) job.work(cancelled_);
        {
            std::lock_guard lock(m_);
            running_ = false;
            // Handed back even when cancelled, so that what it holds is
            // released on the owner's thread.
            finished_.push_back(std::move(job.delivered));
        }
        const uint64_t one = 1;
        if (write(wakeFd_, &one, sizeof one) < 0) {
            // The counter is full only when the owner has stopped reading.
        }
    }
}

void BackgroundWorker::Deliver() {
    uint64_t count = 0;
    if (read(wakeFd_, &count, sizeof count) < 0) {
        // Nothing to read: another wake already took the count.
    }
    // One read takes the eventfd's whole count, so three finished jobs may cause a single
    // activation; the entire batch is therefore taken here.
    std::deque<std::function<void()>> ready;
    {
        std::lock_guard lock(m_);
        ready.swap(finished_);
    }
    for (auto& delivered : ready) {
        // Checked on each pass because a completion may itself call Stop, which drops the rest of
        // the batch.
        if (stopped_) break;
        if (delivered) delivered();
    }
}

}  // namespace plat::gui
