#include "CommonLibrary/BackgroundOperation.h"

#include "platform/messages/message_target.h"

BackgroundOperation::~BackgroundOperation() {
    // The owner has waited for the ended message before it goes; a worker
    // still here is joined, never left behind.
    thread_.Join();
}

bool BackgroundOperation::Start(const std::string& name, plat::msg::TargetId owner, uint32_t endedMessage,
                                std::function<void()> work, std::function<void()> afterFinish) {
    if (Running() || !work) return false;
    name_ = name;
    ended_ = false;
    afterFinish_ = std::move(afterFinish);
    const bool started = thread_.Start(name.substr(0, 15), [this, owner, endedMessage, work = std::move(work)] {
        work();
        ended_ = true;
        plat::msg::PostMessage(owner, endedMessage, 0, 0);
    });
    if (!started) afterFinish_ = {};
    return started;
}

bool BackgroundOperation::Finish() {
    if (!Running() || !ended_.load()) return false;
    thread_.Join();
    return true;
}
