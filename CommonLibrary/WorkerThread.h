#pragma once
#include <cstdint>
#include <atomic>
#include <mutex>
#include <thread>
#include <string>

#include "platform/messages/message.h"
#include "platform/sync/event.h"
#include "platform/sync/mutex.h"
#include "platform/sync/thread.h"

// The start and stop rules shared by the two worker kinds. A worker owns one
// thread at a time; Stop and the destructor of each kind join it, so a worker
// never runs over freed memory. Start does not wait for the new thread to be
// scheduled: a worker counts as running from its start until its body ends.
//
// Locks: lock_ guards the parameters and the running test; the worker thread
// takes it only briefly to read its parameters. Nothing waits for the thread
// while holding it, except GetThreadId for the thread's first step (its name
// and id), which comes before the thread takes any lock. lifeLock_
// serialises the creation and joining of the thread (Start, Stop); the
// worker thread never takes it.
class WorkerThread {
public:
    virtual ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Asks the worker to end and waits until it has; true when a worker was
    // running and has ended. Logs a warning when the end takes longer than
    // about two seconds, and keeps waiting. Called from the worker's own
    // callback it only asks, and returns false.
    virtual bool Stop();
    bool IsRunning();
    // The system id of the worker thread, 0 when none runs.
    uint32_t GetThreadId();
    std::string GetName();

    // When a stop counts as slow.
    static constexpr int kSlowStopMs = 2000;

protected:
    WorkerThread();
    // The worker body; it calls EndRun last.
    virtual void Run() = 0;

    // The common Start: under lock_, store (the caller's store function) and
    // start a thread unless one runs. Returns whether a new worker runs.
    template <class StoreFn>
    bool StartWorker(const std::string& name, StoreFn store);

    void EndRun();
    // Posts the end notification when a target was given.
    void NotifyEnd(void* context);

    plat::Mutex lock_;
    plat::Event stopEvent_{plat::EventReset::Manual};
    plat::msg::TargetId notifyTarget_ = plat::msg::kNoTarget;
    uint32_t notifyMessage_ = 0;

private:
    bool StartThreadLocked(const std::string& name);
    bool OnWorkerThread();

    std::mutex lifeLock_;
    plat::Thread thread_;
    // The thread running the body, so that a callback calling Start or Stop
    // is recognised (system thread ids are reused after a thread ends).
    std::atomic<std::thread::id> runner_{};
    bool threadCreated_ = false;
    std::string name_;
    plat::Event endedEvent_{plat::EventReset::Manual};
};

template <class StoreFn>
bool WorkerThread::StartWorker(const std::string& name, StoreFn store) {
    if (OnWorkerThread()) {
        // A callback restarting its own worker: the worker runs, so only the
        // parameters change.
        plat::MutexLock guard(lock_);
        store();
        return false;
    }
    std::lock_guard<std::mutex> life(lifeLock_);
    std::unique_lock<plat::Mutex> guard(lock_);
    store();
    if (threadCreated_ && !endedEvent_.IsSet()) return false;
    name_ = name;
    return StartThreadLocked(name);
}
