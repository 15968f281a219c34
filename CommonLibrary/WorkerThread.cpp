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
    stopEvent_.Reset();
    runningEvent_.Reset();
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
    if (runningEvent_.Wait(kStartWaitMs)) return true;

    // The thread never reported: end it rather than leave it behind. The
    // thread may still need lock_ to read its parameters, so release it.
    ReportFoundationWarning("Worker " + name + " did not report running; stopping it");
    stopEvent_.Set();
    lock_.unlock();
    thread_.Join();
    lock_.lock();
    threadCreated_ = false;
    return false;
}

bool WorkerThread::Stop() {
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
    return threadCreated_ && runningEvent_.IsSet();
}

uint32_t WorkerThread::GetThreadId() {
    plat::MutexLock guard(lock_);
    return threadCreated_ && runningEvent_.IsSet() ? thread_.Id() : 0;
}

std::string WorkerThread::GetName() {
    plat::MutexLock guard(lock_);
    return name_;
}

bool WorkerThread::OnWorkerThread() {
    return runner_.load() == std::this_thread::get_id();
}

void WorkerThread::BeginRun() { runningEvent_.Set(); }

void WorkerThread::EndRun() {
    plat::MutexLock guard(lock_);
    runningEvent_.Reset();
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
