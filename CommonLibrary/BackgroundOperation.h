#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "platform/messages/message.h"
#include "platform/sync/thread.h"

// One long operation of a window (a copy, a seal, a session's teardown) on a
// worker thread of its own, so that the window's GUI thread never waits for
// the disk or a device while it runs.
//
// When the work returns, the worker posts the ended message to its owner's
// target and ends; the owner then calls Finish, which joins the finished
// worker at once. The work posts whatever it wants to hand back (progress,
// results) to the owner's target itself. Nothing here blocks the GUI thread
// while work runs; the destructor joins a worker still running.
class BackgroundOperation {
public:
    BackgroundOperation() = default;
    ~BackgroundOperation();
    BackgroundOperation(const BackgroundOperation&) = delete;
    BackgroundOperation& operator=(const BackgroundOperation&) = delete;

    // Starts work on the worker thread; false (nothing started) while an
    // operation is running or has not been finished. afterFinish, when given,
    // is what the owner runs once Finish has joined the worker (TakeAfterFinish).
    bool Start(const std::string& name, plat::msg::TargetId owner, uint32_t endedMessage, std::function<void()> work,
               std::function<void()> afterFinish = {});
    // Started and not yet finished by Finish.
    bool Running() const { return thread_.Joinable(); }
    // The work has returned (its ended message is on its way).
    bool WorkEnded() const { return ended_.load(); }
    // Joins the worker once its work has returned; false (nothing done)
    // while it still runs.
    bool Finish();
    // Joins the worker whether or not its work has returned: for an owner
    // that goes away (its event loop has ended) and must not leave it behind.
    void Wait() { thread_.Join(); }
    // What the finished operation's starter asked to run after it (empty
    // when nothing); taken once.
    std::function<void()> TakeAfterFinish() { return std::exchange(afterFinish_, {}); }
    const std::string& Name() const { return name_; }

private:
    plat::Thread thread_;
    std::string name_;
    std::function<void()> afterFinish_;
    std::atomic<bool> ended_{false};
};
