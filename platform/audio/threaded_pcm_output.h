#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/pcm_output.h"

namespace plat::audio {

// What every playing output shares: one thread of its own that the
// implementation runs (Run), a lock and a wake-up for it, the reset and close
// requests, and done reports made with the lock released. An implementation
// calls Close from its own destructor.
class ThreadedPcmOutput : public PcmOutput {
public:
    void Reset() override;
    void Close() override;
    bool IsOpen() const override;
    void SetPaused(bool paused) override;

protected:
    // With the lock held, once the device is open: starts the thread.
    void StartLocked(DoneHandler onDone, const std::string& threadName);
    // False with the reason when the output is open already.
    bool CanOpenLocked(std::string* error) const;
    // With the lock held: true once for every reset asked for since the last
    // call, and always while closing; the caller drops what is out.
    bool TakeDropRequestLocked();
    // Calls the done handler for tags with the lock released; tags is emptied.
    void ReportUnlocked(std::unique_lock<std::mutex>& lock, std::vector<uint64_t>* tags);
    // The thread's body: runs until closing_ and nothing left to report.
    virtual void Run() = 0;
    // With the lock held, after the thread ended: releases the device.
    virtual void CloseDeviceLocked() {}

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    bool closing_ = false;
    bool paused_ = false;  // asked to hold (SetPaused)

private:
    DoneHandler onDone_;
    uint64_t resetRequests_ = 0;
    uint64_t resetsHandled_ = 0;  // set when the thread starts, so no earlier reset is lost
    std::thread thread_;
};

}  // namespace plat::audio
