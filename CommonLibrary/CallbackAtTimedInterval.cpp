/*
 * Calls a function repeatedly from a worker thread, with the wait on the stop event serving as the
 * timer. Start fills the members, and Run copies them under the lock before each wait.
 */
#include "CommonLibrary/CallbackAtTimedInterval.h"

CallbackAtTimedInterval::~CallbackAtTimedInterval() { Stop(); }

bool CallbackAtTimedInterval::Start(Callback callback, const std::string& name, void* context,
                                    int32_t intervalMs, plat::msg::TargetId notifyTarget,
                                    uint32_t notifyMessage) {
    return StartWorker(name, [&] {
        callback_ = callback;
        context_ = context;
        intervalMs_ = intervalMs;
        notifyTarget_ = notifyTarget;
        notifyMessage_ = notifyMessage;
    });
}

void CallbackAtTimedInterval::Run() {
    void* context = nullptr;
    for (;;) {
        Callback callback;
        int32_t intervalMs;
        {
            plat::MutexLock guard(lock_);
            callback = callback_;
            context = context_;
            intervalMs = intervalMs_;
        }
        // A signalled stop event leaves the loop at once, even in a long interval; a timeout goes
        // on to the callback. A negative interval therefore waits for the stop alone.
        if (stopEvent_.Wait(intervalMs < 0 ? plat::kInfinite : intervalMs)) break;
        if (callback) {
            int32_t copy = intervalMs;
            callback(this, context, &copy);
        }
    }
    NotifyEnd(context);
    EndRun();
}
