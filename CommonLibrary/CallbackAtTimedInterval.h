#pragma once
#include <cstdint>
#include <string>

#include "CommonLibrary/WorkerThread.h"

// A worker that calls its callback every intervalMs milliseconds, counted
// from the end of the previous call, until stopped.
class CallbackAtTimedInterval : public WorkerThread {
public:
    // interval points to a copy of the interval; changing it has no effect.
    using Callback = void (*)(CallbackAtTimedInterval* worker, void* context, int32_t* interval);

    CallbackAtTimedInterval() = default;
    // Stops and joins a running worker.
    ~CallbackAtTimedInterval() override;

    // As CallbackByEventTrigger::Start, with an interval in place of the
    // trigger and timeout.
    bool Start(Callback callback, const std::string& name, void* context, int32_t intervalMs,
               plat::msg::TargetId notifyTarget = plat::msg::kNoTarget, uint32_t notifyMessage = 0);

protected:
    void Run() override;

private:
    Callback callback_ = nullptr;
    void* context_ = nullptr;
    int32_t intervalMs_ = 0;
};
