#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CommonLibrary/CallbackByEventTrigger.h"
#include "CommonLibrary/GenericCircularQueue.h"
#include "platform/messages/message.h"
#include "platform/sync/event.h"
#include "platform/sync/thread.h"
#include "CommonLibrary/frames/CQJpegElement.h"
#include "recorder/engine/video/HxvVideoFileWriter.h"
#include "recorder/engine/video/VideoFrameConverter.h"

class CRecorderConfig;
class IAmLoggable;
class chxTobrell;

// Where converted frames go for the live display (the main window).
class VideoDisplaySink {
public:
    virtual ~VideoDisplaySink() = default;
    // Every converted frame: the 32-bit picture (width x height x 4 bytes).
    virtual void DisplayCapturedImage(const uint8_t* image, uint32_t size, double frameTime,
                                      const BITMAPINFOHEADER& format) = 0;
    // After an MJPG frame.
    virtual void DisplayQueuedImage(const uint8_t* image, uint32_t size, double frameTime) = 0;
};

// The video side of one virtual recorder: the camera (through the grabber,
// or a ScriptedFrameSource listed under the camera's name) pushes frames into a queue of 30 elements; the video thread
// "VR_JpegVideoCaptureQueue" takes them out, turns each into a display
// picture and a JPEG image, and while recording with video recording enabled
// appends the JPEG images to the current video file, renewed every 300 s
// (and before its 32-bit offsets would overflow).
class VirtualRecorderVideoPath {
public:
    static constexpr uint32_t kJpegMaxSize = 1024000;
    static constexpr int32_t kCaptureQueueCount = 30;
    static constexpr double kSegmentSeconds = 300.0;
    static constexpr int kDebugFrameCount = 5;

    struct Setup {
        IAmLoggable* log = nullptr;                 // the recorder's logger
        const CRecorderConfig* config = nullptr;    // kept by the recorder for its life
        std::string recordingsRoot;                 // where video folders are made
        std::string namePrefix;                     // the file name prefix (the location)
        std::function<bool()> isRecording;          // read on the video thread
        // Whether the frame of that time (UTC epoch seconds) belongs to the
        // recording; takes the place of isRecording when set. Called on the
        // video thread with the file lock held (see CloseVideoFile).
        std::function<bool(double frameTime)> takesFrame;
        VideoDisplaySink* display = nullptr;        // may be null
        plat::msg::TargetId parentTarget = plat::msg::kNoTarget;  // the grabber's parent
    };

    explicit VirtualRecorderVideoPath(Setup setup);
    // Stops the camera and the video thread and closes the file.
    ~VirtualRecorderVideoPath();
    VirtualRecorderVideoPath(const VirtualRecorderVideoPath&) = delete;
    VirtualRecorderVideoPath& operator=(const VirtualRecorderVideoPath&) = delete;

    // Called once the camera's open has ended: whether it opened.
    using OpenReport = std::function<void(bool opened)>;
    // Sets up conversion; with video enabled, the queue, the video thread and
    // the camera. Always true: a camera that fails to open is logged and
    // leaves the path without frames. Without a report the camera is opened
    // on the caller's thread (which may wait seconds for its first frame);
    // with one, the open runs on a thread of its own and the report is
    // called there (or at once when the camera is not opened at all).
    bool InitVideo(OpenReport report = {});
    // Process-wide: runs on every open thread just before the camera is
    // opened; cancel is set once SystemStop wants the open to end. Tests
    // hold opens there. An empty hook removes it.
    static void SetOpenHookForTesting(std::function<void(plat::Event& cancel)> hook);
    // Ends a camera open still running (and waits for its thread), stops and
    // deletes the grabber, stops the video thread, closes the file.
    void SystemStop();
    // Any thread: closes the current video file, waiting for a frame being
    // written. A frame handled afterwards opens a new file only when the
    // recording takes it (takesFrame / isRecording), so a caller that ends
    // the recording first and then calls this leaves no file open.
    void CloseVideoFile();
    bool IsVideoFileOpen() const;

    bool InitializeVideoQueue(const BITMAPINFOHEADER& format);
    // The video thread body: handles every frame waiting in the queue.
    void ProcessVideoImageInQueue();
    void ProcessCapturedVideoFrame(const uint8_t* jpeg, uint32_t length, double frameTime, uint64_t counterStamp);
    void WriteJpegFrameToHxvFile(const uint8_t* jpeg, uint32_t length, double frameTime, uint64_t counterStamp);

    // Writes the first five processed frames as JPEG files into the log
    // folder. Off unless a diagnostic setting asks for it: those pictures
    // would otherwise leave the recordings tree.
    void SetDebugFramesEnabled(bool enabled) { debugFramesEnabled_ = enabled; }

    GenericCircularQueue* GetFrameQueue() { return &frameQueue_; }
    bool IsCameraOpen() const { return cameraOpen_.load(); }
    // The grabber's own message target and its message handling (message
    // 1325 sent there is posted on to the parent); null target without one.
    plat::msg::TargetId GetGrabberTarget() const;
    int PumpGrabberMessages();
    // Files opened so far (their full paths), for the recorder's status.
    std::vector<std::string> GetVideoFilesWritten() const;
    uint64_t GetFramesProcessed() const { return framesProcessed_.load(); }
    uint64_t GetFramesDropped() const { return framesDropped_.load(); }
    // The slowest video file closed since ResetSlowestFile: the frames a
    // second it holds against the rate asked for; both 0 while every file
    // held the rate asked for. Any thread; never waits on a write.
    struct FrameRateShortfall {
        int32_t held = 0;
        int32_t asked = 0;
    };
    FrameRateShortfall GetSlowestFile() const;
    void ResetSlowestFile();
    // Lowers the file's offset limit (tests of the renewal before overflow).
    void SetMaximumOffsetForTesting(uint64_t limit) { offsetLimitForTesting_ = limit; }

private:
    static void VideoThreadCallback(CallbackByEventTrigger* worker, plat::Event* trigger, void* context);
    void ProcessOneFrame();
    bool OpenVideoFile(double frameTime);
    // Closes the file (writer lock held), telling a rate short of the one asked.
    void CloseWriter();
    // Opens the camera on the calling thread; logs the outcome.
    bool OpenCamera();

    Setup setup_;
    BITMAPINFOHEADER format_;
    VideoFrameConverter converter_;
    plat::Event queueEvent_{plat::EventReset::Auto};
    GenericCircularQueue frameQueue_;
    GenericCircularQueueElement::List pool_;
    CQJpegElement accessElement_;
    CallbackByEventTrigger videoThread_;
    std::unique_ptr<chxTobrell> grabber_;
    // The scripted source opened in the camera's place (set on the open
    // thread, read once it is joined).
    class ScriptedFrameSource* scripted_ = nullptr;
    std::atomic<bool> cameraOpen_{false};
    plat::Thread openThread_;
    plat::Event cancelOpen_{plat::EventReset::Manual};
    // Written once the camera opened, while the video thread may already run.
    std::atomic<double> counterFrequency_{0.0};
    HxvFileHeaderInfo fileHeader_;
    // Held by the video thread from the recording decision to the end of the
    // frame's write, and by CloseVideoFile.
    mutable std::mutex writerLock_;
    HxvVideoFileWriter writer_;
    mutable std::mutex slowestLock_;
    FrameRateShortfall slowest_;
    double videoFileStartTime_ = 0.0;
    std::vector<std::string> debugFrameNames_;
    bool debugFramesEnabled_ = false;
    bool firstFrame_ = true;
    bool misfitLogged_ = false;
    uint64_t offsetLimitForTesting_ = 0;
    std::vector<std::string> filesWritten_;
    mutable std::mutex filesLock_;
    std::atomic<uint64_t> framesProcessed_{0};
    std::atomic<uint64_t> framesDropped_{0};
};
