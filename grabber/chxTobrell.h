#pragma once
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "CommonLibrary/IAmLoggable.h"
#include "CommonLibrary/serialization/PackableObjectCollection.h"
#include "platform/messages/message.h"
#include "platform/messages/queue_target.h"
#include "platform/sync/thread.h"
#include "platform/time/system_time.h"
#include "CommonLibrary/frames/BitmapInfoHeader.h"

#define TOBRELL_EXPORT __attribute__((visibility("default")))

class GenericCircularQueue;
class cCapHandler;
class chxVideoDeviceInfo;

// The grabber library's one exported class. An object lists the cameras with
// their formats or, opened on one camera, runs its capture on a thread of its
// own and copies every accepted frame, time-stamped and as the camera
// delivered it, into frame queues the caller owns. Each object captures at
// most once.
//
// Its message target stands for the hidden window: message 1325 sent to it
// is posted on to the parent; the registered "WM_GRAPHNOTIFY" is ignored.
// Messages are handled when the owner calls PumpMessages.
class TOBRELL_EXPORT chxTobrell : public IAmLoggable {
public:
    static constexpr uint32_t kFrameReadyMessage = 1325;  // WM_USER + 301

    chxTobrell(plat::msg::TargetId parent, bool debuggingEnabled);
    // Stops a running capture and waits for the capture thread first.
    virtual ~chxTobrell();
    chxTobrell(const chxTobrell&) = delete;
    chxTobrell& operator=(const chxTobrell&) = delete;

    // Appends one record per camera, then the formats of each record's
    // camera; 0 on success (also with no camera), a negative status when the
    // cameras cannot be listed.
    int32_t EnumerateVideoDevices(PackableObjectCollection& devices);
    // Starts capturing deviceName ("name" or "name:N") at captureRate frames
    // per second in the requested format into the queues (either may be
    // null). Waits until the camera runs in that format, at most about 10 s,
    // and returns whether it does; a second Open on the object is refused.
    bool Open(std::string deviceName, int captureRate, const BITMAPINFOHEADER* requested,
              GenericCircularQueue* bitmapQueue, GenericCircularQueue* jpegQueue);
    // Any thread: an Open waiting for the camera (or one still to come)
    // returns false at once. The capture thread it started is ended by Stop
    // or the destructor, called once Open has returned.
    void CancelOpen();
    // Counter ticks per second of the frames' time stamps.
    double GetPerformanceFrequency() const;
    void CopyUserBitmapInfo(BITMAPINFO& out) const;
    void CopySourceBitmapInfo(BITMAPINFO& out) const;
    void CopyGrabberBitmapInfo(BITMAPINFO& out) const;
    // Rate 1 frame per second, then the camera stops; returns once the
    // capture thread ended and no frame step runs any more.
    void Stop();
    void SetCaptureFrameRate(int fps);
    int GetCaptureFPS() const;
    bool SetEncodingQualityByPercentage(uint32_t percent);
    uint32_t GetEncodingQualityByPercentage() const;
    double GetLastTime() const;
    plat::SystemTime* GetStreamOpenedTime();
    bool IsStreaming() const;
    unsigned int GetProcessingMS() const;
    void ResetQueue();
    // Fills the own device list the way EnumerateVideoDevices fills a caller's.
    void Initialize();
    int GetVideoDeviceCount();
    bool GetVideoDeviceInfo(int index, chxVideoDeviceInfo* out);
    // The first record whose description equals name exactly.
    bool GetVideoDeviceInfo(std::string name, chxVideoDeviceInfo* out);
    PackableObjectCollection* GetVideoCaptureDeviceCollection() { return &devices_; }
    bool get_debuggingEnabled() const { return debuggingEnabled_; }

    // The hidden window's target and its message handling.
    plat::msg::TargetId GetWindowTarget() const { return window_.Id(); }
    int PumpMessages();

protected:
    int64_t OnGraphMessage(plat::msg::WParam, plat::msg::LParam) { return 0; }
    int64_t OnFrameReady(plat::msg::WParam, plat::msg::LParam);

private:
    static unsigned int StartCapture(void* grabber);

    bool debuggingEnabled_;
    PackableObjectCollection devices_;
    plat::msg::TargetId parent_;
    std::unique_ptr<cCapHandler> handler_;
    plat::msg::QueueTarget window_;
    plat::Thread captureThread_;
    bool opened_ = false;
    std::mutex openLock_;
    std::condition_variable openKnown_;
    bool openReported_ = false;
    bool openSucceeded_ = false;
    bool openCancelled_ = false;
};
