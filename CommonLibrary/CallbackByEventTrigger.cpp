/*
 * Calls a function from a worker thread whenever the caller's event is signalled. Run copies the
 * stored arguments under the lock before each wait, then waits and calls back with the lock
 * released.
 */
#include "CommonLibrary/CallbackByEventTrigger.h"

CallbackByEventTrigger::~CallbackByEventTrigger() { Stop(); }

bool CallbackByEventTrigger::Start(Callback callback, const std::string& name, void* context,
                                   plat::Event* triggerEvent, int32_t timeoutMs,
                                   plat::msg::TargetId notifyTarget, uint32_t notifyMessage) {
    return StartWorker(name, [&] {
        callback_ = callback;
        context_ = context;
        trigger_ = triggerEvent;
        timeoutMs_ = timeoutMs;
        notifyTarget_ = notifyTarget;
        notifyMessage_ = notifyMessage;
    });
}

void CallbackByEventTrigger::Run() {
    void* context = nullptr;
    for (;;) {
        Callback callback;
        plat::Event* trigger;
        int32_t timeoutMs;
        {
            plat::MutexLock guard(lock_);
            callback = callback_;
            context = context_;
            trigger = trigger_;
            timeoutMs = timeoutMs_;
        }
        const int wait = timeoutMs < 0 ? plat::kInfinite : timeoutMs;
        // The result is the position in the list, so the stop event must stay first: 0 ends the
        // loop and 1 runs the callback. Without a trigger the worker waits for the stop only.
        const int signalled = trigger ? plat::WaitAny({&stopEvent_, trigger}, wait)
                                      : plat::WaitAny({&stopEvent_}, wait);
        if (signalled == 0) break;
        if (signalled == 1 && callback) callback(this, trigger, context);
    }
    NotifyEnd(context);
    EndRun();
}
