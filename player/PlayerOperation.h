#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "platform/messages/message.h"
#include "platform/sync/thread.h"

// The one long operation (a copy, a seal or an unseal) the player runs at a
// time, on a worker thread of its own: two operations on one recordings
// folder would only take turns on its lock, and the close path waits for one.
//
// When the work returns, the worker posts the ended message to its owner's
// target and ends; the owner then calls Finish, which joins the finished
// worker at once. Nothing here blocks the GUI thread while work runs.
class PlayerOperation {
public:
    PlayerOperation() = default;
    ~PlayerOperation();
    PlayerOperation(const PlayerOperation&) = delete;
    PlayerOperation& operator=(const PlayerOperation&) = delete;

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
