#pragma once
#include <array>
#include <atomic>
#include <cstdint>

#include "CommonLibrary/frames/CQBitmapElement.h"
#include "CommonLibrary/frames/CQJpegElement.h"

class IAmLoggable;
struct CaptureSettings;

// The frame step, called by the capture pipeline for every frame the camera
// delivers, on its streaming thread. It decides whether the frame is taken
// (paced on deadlines one frame interval apart on the monotonic counter, so
// the rate asked is kept whenever the camera is at least as fast, and a
// wall-clock step cannot stop the video), stamps it with the wall clock and
// the counter, and pushes it into the caller's queues, which copy it into
// their own pooled elements. Frames are passed on as the camera gave them.
class CSampleGrabberCallback {
public:
    // Where the step reads its clocks; tests replace them.
    struct Clocks {
        double (*wallNow)() = nullptr;       // UTC epoch seconds
        int64_t (*counterNow)() = nullptr;   // monotonic ticks, 1e9 per second
    };
    static Clocks SystemClocks();

    // settings and log are the capture handler's; both outlive the callback.
    CSampleGrabberCallback(CaptureSettings* settings, IAmLoggable* log, Clocks clocks = SystemClocks());

    void ProcessFrame(const uint8_t* buffer, long length);
    // Nothing is pending between frames: does nothing.
    void ResetQueue() {}

    bool IsStreaming() const { return streaming_.load(); }
    uint32_t GetProcessingMS() const { return processingMs_.load(); }
    uint64_t GetDroppedMisfitFrames() const { return misfitFrames_.load(); }

private:
    // The camera's own frame period: the median spacing of its latest frames
    // (taken or not) on the counter; 0 before two frames.
    void NoteCameraFrame(int64_t counter);
    int64_t CameraPeriod() const;
    static constexpr int kSpacings = 9;

    CaptureSettings* settings_;
    IAmLoggable* log_;
    Clocks clocks_;
    std::atomic<bool> streaming_{false};
    std::atomic<uint32_t> processingMs_{0};
    double firstFrameTime_ = 0.0;
    double lastFrameTime_ = 0.0;
    int64_t lastFrameCounter_ = 0;
    // When the next frame is due, on the counter.
    int64_t nextDeadline_ = 0;
    int64_t deadlineStep_ = 0;  // the interval it was set with
    bool haveLastFrame_ = false;
    // The wall time of one counter reading: stamps are that time plus the
    // counter's advance, so they are spaced as the rate check saw them.
    double anchorWall_ = 0.0;
    int64_t anchorCounter_ = 0;
    bool anchored_ = false;
    std::atomic<uint64_t> misfitFrames_{0};
    int64_t lastCameraFrame_ = 0;
    std::array<int64_t, kSpacings> spacings_{};
    int spacingNext_ = 0;
    int spacingCount_ = 0;
    CQBitmapElement bitmapScratch_;
    CQJpegElement jpegScratch_;
};
