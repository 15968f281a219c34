#pragma once
#include <cstdint>
#include <string>

#include "CommonLibrary/WorkerThread.h"

// A worker that calls its callback each time the trigger event is signalled.
// Several signals before the worker wakes give one call, so the callback must
// take everything that waits (all of a queue), not one item. The stop event
// wins when both are signalled.
class CallbackByEventTrigger : public WorkerThread {
public:
    using Callback = void (*)(CallbackByEventTrigger* worker, plat::Event* trigger, void* context);

    CallbackByEventTrigger() = default;
    // Stops and joins a running worker.
    ~CallbackByEventTrigger() override;

    // Stores the arguments (a running worker uses them from its next wait)
    // and, when no worker runs, starts one and waits until it runs. False when
    // a worker already ran or the new one could not be started. timeoutMs
    // bounds each wait (negative: no limit); a timeout only starts the next
    // wait. The trigger stays the caller's and must outlive the worker. When
    // notifyTarget is given, the worker posts notifyMessage to it as it ends,
    // with wParam = context and lParam = this worker.
    bool Start(Callback callback, const std::string& name, void* context, plat::Event* triggerEvent,
               int32_t timeoutMs, plat::msg::TargetId notifyTarget = plat::msg::kNoTarget,
               uint32_t notifyMessage = 0);

protected:
    void Run() override;

private:
    Callback callback_ = nullptr;
    void* context_ = nullptr;
    plat::Event* trigger_ = nullptr;
    int32_t timeoutMs_ = 0;
};
