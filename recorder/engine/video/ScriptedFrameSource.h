#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "CommonLibrary/frames/BitmapInfoHeader.h"
#include "platform/sync/thread.h"
#include "platform/time/engine_clock.h"

class GenericCircularQueue;

// A camera of our own beside the grabber's, as the tone device is beside the
// sound cards: while a video path has it open, a thread paced on a
// plat::Clock hands the path's frame queue frame n when the clock's counter
// reaches n frame intervals after the open (frame 0 at once), stamped with
// the clock's wall time and counter (1e9 ticks a second) as the grabber
// stamps camera frames. The bytes of each frame, in the format the path asks
// for, come from a callback. With a manual clock the test decides when each
// frame comes.
//
// It is listed under its name while it exists: a video path whose configured
// camera has that name opens it instead of a grabber camera. One open at a
// time, like a camera. The object outlives every path that opens it.
class ScriptedFrameSource {
public:
    // The bytes of frame n (empty: the camera skips that frame).
    using MakeFrame = std::function<std::vector<uint8_t>(int64_t n)>;

    // clock: not owned, outlives the source; null takes the system clock.
    ScriptedFrameSource(std::string name, plat::Clock* clock, MakeFrame make);
    ~ScriptedFrameSource();  // closes, then leaves the list
    ScriptedFrameSource(const ScriptedFrameSource&) = delete;
    ScriptedFrameSource& operator=(const ScriptedFrameSource&) = delete;

    // The listed source of that exact name, or null.
    static ScriptedFrameSource* Find(const std::string& name);

    // Starts the frames at fps (0 is taken as 1) in the given size into
    // queue. False when already open or the thread cannot start.
    bool Open(int32_t fps, const BITMAPINFOHEADER& format, GenericCircularQueue* queue);
    // Stops the thread; no frame is pushed once this returns. Safe to repeat.
    void Close();
    bool IsOpen() const { return open_.load(); }
    // Frames pushed into the queue since the last open (a full queue drops
    // its oldest for one).
    uint64_t FramesDelivered() const { return delivered_.load(); }
    const std::string& Name() const { return name_; }

private:
    void Run(int64_t intervalNs, int32_t width, int32_t height, GenericCircularQueue* queue);

    const std::string name_;
    plat::Clock* const clock_;
    const MakeFrame make_;
    std::mutex openLock_;
    std::atomic<bool> open_{false};
    plat::ClockWake stop_;
    plat::Thread thread_;
    std::atomic<uint64_t> delivered_{0};
};
