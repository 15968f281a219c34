/*
 * Polls a pedal through a library loaded at run time and posts what it finds to the owner. The
 * constructor loads the library and starts the watch before the watcher thread exists; from then
 * on ProcessPedalStatus, run by that thread or by the caller, takes at most one report a call and
 * updates the held flags. Repeats are timed from lastRepeat_, which both side pedals share. A
 * handle_ of -1 means no pedal and turns each poll into a no-op.
 */
#include "common/PedalHandler.h"

#include <dlfcn.h>

#include <chrono>
#include <cstdio>

#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "platform/messages/message_target.h"

CPedalHandler::CPedalHandler(plat::msg::TargetId owner, int repeatIntervalMs)
    : CPedalHandler(owner, repeatIntervalMs, plat::path::Join(plat::fs::ProgramFolder(), "libOrvalle.so")) {}

CPedalHandler::CPedalHandler(plat::msg::TargetId owner, int repeatIntervalMs, const std::string& libraryPath,
                             bool startWatcher)
    : owner_(owner), interval_(repeatIntervalMs) {
    // The library fields, handle_ and lastRepeat_ have no lock, so they must be set before the
    // thread starts.
    InitFootPedal(libraryPath);
    lastRepeat_ = TickMs();
    if (startWatcher) watcher_ = std::thread([this] { PedalWatcher(); });
}

CPedalHandler::~CPedalHandler() {
    {
        // Setting the flag under the lock keeps the watcher from missing the signal between
        // testing stopping_ and going to sleep.
        std::lock_guard<std::mutex> lock(stopLock_);
        stopping_ = true;
    }
    stopSignal_.notify_all();
    if (watcher_.joinable()) watcher_.join();
    // The pedal is stopped (its reader thread and device go with it); the
    // library stays loaded.
    if (handle_ != -1 && stopWatch_ != nullptr) stopWatch_(&handle_);
}

int64_t CPedalHandler::TickMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void CPedalHandler::LogOnce(std::atomic<bool>& logged, const std::string& text) {
    if (!logged.exchange(true)) std::fprintf(stderr, "CPedalHandler: %s\n", text.c_str());
}

void CPedalHandler::InitFootPedal(const std::string& libraryPath) {
    handle_ = -1;
    // dlopen searches the library path for a name without a slash; requiring a leading one rules
    // that out.
    if (libraryPath.empty() || libraryPath[0] != '/') {
        LogOnce(loggedLibrary_, "the pedal library \"" + libraryPath + "\" is not an absolute path; no pedal");
        return;
    }
    library_ = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) return;  // no pedal library: no pedal
    startWatch_ = reinterpret_cast<StartWatchFn>(dlsym(library_, "StartWatch"));
    getData_ = reinterpret_cast<GetDataFn>(dlsym(library_, "GetData"));
    stopWatch_ = reinterpret_cast<StopWatchFn>(dlsym(library_, "StopWatch"));
    if (startWatch_ == nullptr || getData_ == nullptr || stopWatch_ == nullptr) {
        LogOnce(loggedLibrary_, libraryPath + " lacks StartWatch, GetData or StopWatch; no pedal");
        startWatch_ = nullptr;
        getData_ = nullptr;
        return;
    }
    int32_t handle = -1;
    // StartWatch writes to a local, so handle_ stays -1 when it returns false.
    if (startWatch_(255, 12, 3, &handle)) handle_ = handle;
}

void CPedalHandler::Post(uint32_t message, int wParam) {
    plat::msg::PostMessage(owner_, message, static_cast<plat::msg::WParam>(wParam), 0);
}

int CPedalHandler::ProcessPedalStatus(int64_t nowMs) {
    const bool wasLeft = leftHeld_, wasRight = rightHeld_;
    if (handle_ == -1 || getData_ == nullptr) return kPollMs;
    unsigned char report[kReportSize] = {};
    int32_t count = 0;
    int32_t handle = handle_;
    getData_(&handle, report, kReportSize, &count);
    // Taken after GetData, which may have been delayed.
    if (nowMs == kTickAfterRead) nowMs = TickMs();
    // Tested only after the report is taken, so reports that come while the owner is inactive are
    // dropped and not replayed later.
    if (!ownerActive_.load()) return kPollMs;
    if (count == 1) {
        LogOnce(loggedShort_, "a pedal report shorter than two bytes was ignored");
    } else if (count >= 2) {
        switch (report[1]) {
            case 0:
                leftHeld_ = rightHeld_ = false;
                Post(kOther, 0);
                break;
            case 1:
            case 3:
                leftHeld_ = true;
                rightHeld_ = false;
                break;
            case 2:
                // The middle pedal has no held flag: it is posted once for each report and never
                // repeated.
                leftHeld_ = rightHeld_ = false;
                Post(kOther, 1);
                break;
            case 4:
            case 6:
                leftHeld_ = false;
                rightHeld_ = true;
                break;
            default:
                break;  // two side pedals at once: as they were
        }
    }
    const int interval = interval_.load();
    if (leftHeld_) {
        // A new press posts at once, whatever lastRepeat_ says. With an interval of 200, a press
        // at 1000 posts then, polls up to 1199 return here, and the one at 1200 posts again.
        // Returning also skips the right pedal's message.
        if (wasLeft && nowMs - lastRepeat_ < interval) return kPollMs;
        lastRepeat_ = nowMs;
        Post(kLeft, 1);
    } else {
        // Not held is posted on each poll that gets here, not only on release.
        Post(kLeft, 0);
    }
    if (rightHeld_) {
        if (wasRight && nowMs - lastRepeat_ < interval) return kPollMs;
        lastRepeat_ = nowMs;
        Post(kRight, 1);
    } else {
        Post(kRight, 0);
    }
    return kPollMs;
}

void CPedalHandler::PedalWatcher() {
    std::unique_lock<std::mutex> lock(stopLock_);
    while (!stopping_) {
        // Unlocked while polling, so the destructor can set stopping_ without waiting for the
        // library call.
        lock.unlock();
        const int sleepMs = ProcessPedalStatus(kTickAfterRead);
        lock.lock();
        stopSignal_.wait_for(lock, std::chrono::milliseconds(sleepMs), [this] { return stopping_; });
    }
}
