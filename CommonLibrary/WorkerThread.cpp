/*
 * Runs a derived class's Run on one thread at a time and coordinates its start, stop and end. Two
 * events carry the state: stopEvent_ asks the body to finish, and endedEvent_ reports that it has.
 * threadCreated_ stays set after the body ends, until the thread is joined by Stop or the next
 * start.
 */
#include "CommonLibrary/WorkerThread.h"

#include "CommonLibrary/FoundationWarnings.h"
#include "platform/messages/message_target.h"

WorkerThread::WorkerThread() = default;

WorkerThread::~WorkerThread() {
    // The derived destructors stop the worker already (Run is theirs); this is
    // the last guard against a thread outliving the object.
    std::lock_guard<std::mutex> life(lifeLock_);
    stopEvent_.Set();
    thread_.Join();
}

bool WorkerThread::StartThreadLocked(const std::string& name) {
    // lifeLock_ and lock_ are held. A thread that has ended is joined before
    // the next one starts.
    if (threadCreated_) {
        thread_.Join();
        threadCreated_ = false;
    }
    // Both events are manual-reset and keep the last run's state. Resetting them after the start
    // could erase a signal belonging to the new thread.
    stopEvent_.Reset();
    endedEvent_.Reset();
    if (!thread_.Start(name, [this] {
            runner_ = std::this_thread::get_id();
            Run();
            runner_ = std::thread::id();
        })) {
        ReportFoundationWarning("Worker " + name + ": the thread could not be created");
        return false;
    }
    threadCreated_ = true;
    return true;
}

bool WorkerThread::Stop() {
    // A thread cannot join itself, so a call from the callback only sets the event.
    if (OnWorkerThread()) {
        stopEvent_.Set();
        return false;
    }
    std::lock_guard<std::mutex> life(lifeLock_);
    std::string name;
    {
        plat::MutexLock guard(lock_);
        if (!threadCreated_) return false;
        name = name_;
        stopEvent_.Set();
    }
    // lock_ is released by now, because EndRun needs it to set the event.
    if (!endedEvent_.Wait(kSlowStopMs)) {
        ReportFoundationWarning("Worker " + name + " is slow to stop; waiting for it to end");
    }
    thread_.Join();
    plat::MutexLock guard(lock_);
    threadCreated_ = false;
    return true;
}

bool WorkerThread::IsRunning() {
    plat::MutexLock guard(lock_);
    return threadCreated_ && !endedEvent_.IsSet();
}

uint32_t WorkerThread::GetThreadId() {
    plat::MutexLock guard(lock_);
    return threadCreated_ && !endedEvent_.IsSet() ? thread_.Id() : 0;
}

std::string WorkerThread::GetName() {
    plat::MutexLock guard(lock_);
    return name_;
}

bool WorkerThread::OnWorkerThread() {
    return runner_.load() == std::this_thread::get_id();
}

// Setting the event under lock_ keeps the worker from ending between StartWorker's running test
// and its return.
void WorkerThread::EndRun() {
    plat::MutexLock guard(lock_);
    endedEvent_.Set();
}

void WorkerThread::NotifyEnd(void* context) {
    plat::msg::TargetId target;
    uint32_t message;
    {
        plat::MutexLock guard(lock_);
        target = notifyTarget_;
        message = notifyMessage_;
    }
    if (target != plat::msg::kNoTarget) {
        plat::msg::PostMessage(target, message, reinterpret_cast<plat::msg::WParam>(context),
                               reinterpret_cast<plat::msg::LParam>(this));
    }
}
