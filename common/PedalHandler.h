#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/messages/message.h"

// Turns a foot pedal (left, middle, right) into messages for one owner,
// through the pedal library libOrvalle.so and its three C entry points:
//   bool StartWatch(int, int, int, int32_t* handle)   false: no pedal
//   void GetData(int32_t* handle, unsigned char* report, int size, int32_t* count)
//   void StopWatch(int32_t* handle)
// The library is loaded by absolute path (by default from the program's own
// folder), never through a library search; a library without one of the
// entry points is not used (logged once). Report byte 1 carries the pedal
// bits: 0 none, 1 or 3 left, 2 middle alone, 4 or 6 right; a report shorter
// than two bytes is ignored (logged once).
//
// Posted to the owner (lParam 0), only while the owner is the active window
// (SetOwnerActive, kept by the GUI thread):
//   1025 right held (1, repeated each interval) or not held (0)
//   1026 left held (1, repeated) or not held (0)
//   1027 all released (0), middle alone (1)
// A watcher thread polls every 10 ms and never touches a widget; the
// destructor stops it and joins it before anything it uses goes, then stops
// the pedal (StopWatch).
class CPedalHandler {
public:
    static constexpr uint32_t kRight = 1025, kLeft = 1026, kOther = 1027;
    static constexpr int kPollMs = 10;
    static constexpr int kReportSize = 49;

    // The library of the program's folder; the watcher starts at once.
    CPedalHandler(plat::msg::TargetId owner, int repeatIntervalMs);
    // libraryPath must be absolute; startWatcher false leaves the polling
    // to the caller (ProcessPedalStatus).
    CPedalHandler(plat::msg::TargetId owner, int repeatIntervalMs, const std::string& libraryPath,
                  bool startWatcher = true);
    ~CPedalHandler();
    CPedalHandler(const CPedalHandler&) = delete;
    CPedalHandler& operator=(const CPedalHandler&) = delete;

    void SetNavSpeed(int ms) { interval_ = ms; }
    // Kept by the GUI thread: whether the owner is the active window.
    void SetOwnerActive(bool active) { ownerActive_ = active; }
    // Whether a pedal is being watched.
    bool HasPedal() const { return handle_ != -1; }
    // One polling step at the given millisecond tick (kTickAfterRead: the
    // tick taken once the report is read, so a thread held between the two
    // cannot date a press before it happened); the time to sleep.
    static constexpr int64_t kTickAfterRead = -1;
    int ProcessPedalStatus(int64_t nowMs);
    // The steady millisecond tick the watcher uses.
    static int64_t TickMs();

private:
    using StartWatchFn = bool (*)(int, int, int, int32_t*);
    using GetDataFn = void (*)(int32_t*, unsigned char*, int, int32_t*);
    using StopWatchFn = void (*)(int32_t*);

    void InitFootPedal(const std::string& libraryPath);
    void PedalWatcher();
    void Post(uint32_t message, int wParam);
    void LogOnce(std::atomic<bool>& logged, const std::string& text);

    const plat::msg::TargetId owner_;
    std::atomic<int> interval_;
    std::atomic<bool> ownerActive_{false};
    // The watcher's (or the polling caller's) alone.
    bool leftHeld_ = false, rightHeld_ = false;
    int64_t lastRepeat_ = 0;
    int32_t handle_ = -1;
    void* library_ = nullptr;
    StartWatchFn startWatch_ = nullptr;
    GetDataFn getData_ = nullptr;
    StopWatchFn stopWatch_ = nullptr;
    std::atomic<bool> loggedShort_{false}, loggedLibrary_{false};
    std::mutex stopLock_;
    std::condition_variable stopSignal_;
    bool stopping_ = false;
    std::thread watcher_;
};
