/*
 * Runs one recorder's video from camera to file. InitVideo sizes the conversion, builds the frame
 * queue, starts the video thread and then opens the camera, on the caller's thread or on one of
 * its own. The camera side pushes frames into the queue, and the video thread pops them, converts
 * them, and hands the JPEG bytes to the file writer and the picture to the display. The writer
 * lock covers both the decision to record a frame and its write, so another thread can close the
 * file between frames. SystemStop takes everything down from the camera end towards the file, and
 * the destructor runs it again.
 */
#include "recorder/engine/video/VirtualRecorderVideoPath.h"

#include "CommonLibrary/CRecorderConfig.h"
#include "CommonLibrary/IAmLoggable.h"
#include "CommonLibrary/LogTypes.h"
#include "CommonLibrary/SmallFileHelpers.h"
#include "grabber/chxTobrell.h"
#include "platform/fmt/c_format.h"
#include "platform/time/clock.h"
#include "recorder/engine/video/ScriptedFrameSource.h"

namespace {
constexpr int32_t kVideoThreadTimeoutMs = 1000;

// Guards the hook, which is shared by all instances and may be replaced while another thread reads
// it.
std::mutex g_openHookLock;
std::function<void(plat::Event&)> g_openHook;

// Returns a copy, so the hook later runs without the lock held and a replacement cannot destroy it
// in mid-call.
std::function<void(plat::Event&)> OpenHook() {
    std::lock_guard<std::mutex> guard(g_openHookLock);
    return g_openHook;
}

// Reads the code lowest byte first: 0x47504A4D gives 4D 4A 50 47, which is "MJPG". Zero, the code
// of plain RGB, would give an empty text and is therefore written as "0".
std::string CodeText(uint32_t code) {
    if (code == 0) return "0";
    char text[5] = {static_cast<char>(code & 0xFF), static_cast<char>((code >> 8) & 0xFF),
                    static_cast<char>((code >> 16) & 0xFF), static_cast<char>((code >> 24) & 0xFF), 0};
    return text;
}
}  // namespace

void VirtualRecorderVideoPath::SetOpenHookForTesting(std::function<void(plat::Event& cancel)> hook) {
    std::lock_guard<std::mutex> guard(g_openHookLock);
    g_openHook = std::move(hook);
}

// The converter takes its logger from setup_, not from the moved-from parameter; this depends on
// setup_ being declared before converter_ in the class.
VirtualRecorderVideoPath::VirtualRecorderVideoPath(Setup setup)
    : setup_(std::move(setup)), converter_(setup_.log) {}

// The pool elements are owned here as raw pointers. They may go only after SystemStop has ended
// the camera and the video thread, which both work on the queue built from them.
VirtualRecorderVideoPath::~VirtualRecorderVideoPath() {
    SystemStop();
    for (auto* e : pool_) delete e;
}

// Each step needs the one before it: conversion, queue, video thread, grabber, camera. The result
// is true on every path, so a caller learns of failure only through the report or IsCameraOpen.
bool VirtualRecorderVideoPath::InitVideo(OpenReport report) {
    // Every way out without an open reports a camera that did not open.
    const auto notOpened = [&] {
        if (report) report(false);
        return true;
    };
    const CRecorderConfig* config = setup_.config;
    if (!config) return notOpened();
    // The format is copied once here, and the later steps use this copy, so frames are judged by
    // the format the camera was opened with even if the configuration changes afterwards.
    format_ = config->SelectedVideoFormat;
    converter_.InitializeVideoConversion(format_);
    if (setup_.log) setup_.log->Log(" * InitVideo");
    if (!config->EnableVideo) return notOpened();
    const int32_t rate = config->FrameRate;
    // A rate of 30 logs an interval of 0.033 seconds; a rate of 0 logs 0.000 instead of dividing
    // by zero.
    if (setup_.log)
        setup_.log->Log(plat::Format(" * InitVideo, capture device:%s, freq:%d fps, %.3f second interval",
                                     config->SelectedVideoName.c_str(), rate, rate != 0 ? 1.0 / rate : 0.0));
    if (!InitializeVideoQueue(format_)) {
        if (setup_.log)
            setup_.log->Log("ERROR: InitVideo, 'InitializeVideoQueue()' Failed to allocate the video queue and/or "
                            "access element.",
                            LogTypeError);
        return notOpened();
    }
    // The names are listed before the video thread starts, because that thread takes them off the
    // list without a lock.
    if (debugFramesEnabled_) {
        std::string folder = setup_.log ? setup_.log->GetLogFolder() : std::string();
        if (folder.empty()) folder = IAmLoggable::DefaultLogFolder();
        if (!folder.empty() && folder.back() != '/') folder += '/';
        for (int i = 0; i < kDebugFrameCount; ++i)
            debugFrameNames_.push_back(plat::Format("%sFirstFramesDebug_%d.jpg", folder.c_str(), i));
    }
    // Started ahead of the camera, so the first frame pushed already has a consumer waiting on
    // queueEvent_.
    if (!videoThread_.Start(&VideoThreadCallback, "VR_JpegVideoCaptureQueue", this, &queueEvent_,
                            kVideoThreadTimeoutMs)) {
        if (setup_.log) setup_.log->Log("ERROR: InitVideo, the video thread could not be started", LogTypeError);
        return notOpened();
    }
    grabber_ = std::make_unique<chxTobrell>(setup_.parentTarget, false);
    if (setup_.log) grabber_->ShareLogQueue(setup_.log);
    if (!report) {
        OpenCamera();
        return true;
    }
    // The grabber exists before the thread starts: its message target is
    // there at once and SystemStop can cancel the open.
    cancelOpen_.Reset();
    // The hook is fetched on the caller's thread when the lambda is built, so a hook set later
    // affects only later opens. If cancelOpen_ is set by the time the hook returns, OpenCamera is
    // skipped and the report gets false.
    if (!openThread_.Start("VR_CameraOpen", [this, report, hook = OpenHook()] {
            if (hook) hook(cancelOpen_);
            report(!cancelOpen_.IsSet() && OpenCamera());
        })) {
        if (setup_.log) setup_.log->Log("ERROR: InitVideo, the camera open thread could not be started", LogTypeError);
        return notOpened();
    }
    return true;
}

// Runs on the open thread or on InitVideo's caller. Both kinds of source push into the same
// frameQueue_, so the video thread does not need to know which one was opened.
bool VirtualRecorderVideoPath::OpenCamera() {
    const CRecorderConfig* config = setup_.config;
    const int32_t rate = config->FrameRate;
    const int32_t width = format_.biWidth, height = format_.biHeight;
    // A scripted source listed under the camera's name stands in for it.
    ScriptedFrameSource* scripted = ScriptedFrameSource::Find(config->SelectedVideoName);
    const bool opened = scripted ? scripted->Open(rate, format_, &frameQueue_)
                                 : grabber_->Open(config->SelectedVideoName, rate, &format_, nullptr, &frameQueue_);
    // Remembered only on success, so SystemStop closes a scripted source only if this path opened
    // it.
    if (opened && scripted) scripted_ = scripted;
    if (opened) {
        // Stored before cameraOpen_, so whoever sees the camera open also finds the frequency of
        // its time stamps in place.
        counterFrequency_.store(scripted ? 1e9 : grabber_->GetPerformanceFrequency());
        cameraOpen_.store(true);
        if (setup_.log)
            setup_.log->Log(plat::Format(" * InitVideo, Video capture device opened successfully. device=%s, frame "
                                         "rate=%d, imageWidth=%d, imageHeight=%d",
                                         config->SelectedVideoName.c_str(), rate, width, height));
    } else if (setup_.log && cancelOpen_.IsSet()) {
        setup_.log->Log(" * InitVideo, the camera open was cancelled: the recorder is stopping");
    } else if (setup_.log) {
        setup_.log->Log(plat::Format("***ERROR: InitVideo, Video Capture Device failed to open. device=%s, frame "
                                     "rate=%d, imageWidth=%d, imageHeight=%d",
                                     config->SelectedVideoName.c_str(), rate, width, height),
                        LogTypeError);
    }
    return opened;
}

// Allocates the video thread's own element first and then uses it as the pattern for the 30 pool
// elements that the queue circulates.
bool VirtualRecorderVideoPath::InitializeVideoQueue(const BITMAPINFOHEADER&) {
    if (setup_.log)
        setup_.log->Log(plat::Format(" * InitializeVideoQueue, jpeg max size=%d, capture queue count=%d",
                                     static_cast<int>(kJpegMaxSize), kCaptureQueueCount));
    if (!accessElement_.Allocate(kJpegMaxSize)) return false;
    // On a repeated call the pool already exists and is kept; building it again would add a second
    // set of elements to the list.
    if (!pool_.empty()) return frameQueue_.IsValid();
    if (!accessElement_.CreateCopies(&pool_, kCaptureQueueCount)) return false;
    if (!frameQueue_.Initialize(pool_, &queueEvent_)) return false;
    if (setup_.log)
        setup_.log->Log(" * InitializeVideoQueue, Circular Queue for Captured Video frames was allocated successfully.");
    return true;
}

// The order matters. The open thread is joined first because it uses grabber_ and sets scripted_;
// the sources stop next, so no more frames arrive; then the video thread stops; and the file is
// closed last, when no frame can open another. The source pointers are cleared on the way, so a
// second call passes over them.
void VirtualRecorderVideoPath::SystemStop() {
    // An open still waiting for the camera ends now; its thread is joined
    // before the grabber goes.
    cancelOpen_.Set();
    if (grabber_) grabber_->CancelOpen();
    openThread_.Join();
    if (scripted_) {
        scripted_->Close();
        scripted_ = nullptr;
    }
    if (grabber_) {
        grabber_->Stop();
        grabber_.reset();
    }
    cameraOpen_.store(false);
    videoThread_.Stop();
    CloseVideoFile();
}

// Must not be called from the takesFrame or isRecording callbacks: they run with writerLock_ held,
// and a std::mutex cannot be locked twice by one thread.
void VirtualRecorderVideoPath::CloseVideoFile() {
    std::lock_guard<std::mutex> guard(writerLock_);
    if (writer_.IsOpen()) CloseWriter();
}

void VirtualRecorderVideoPath::CloseWriter() {
    // A camera that gave fewer frames than asked (slow, or the machine busy)
    // is told; the file's header states the rate it holds once closed.
    const int32_t held = writer_.GetHeldFrameRate(), asked = writer_.GetHeaderFrameRate();
    if (held > 0 && held < asked) {
        if (setup_.log)
            setup_.log->LogError(plat::Format("WARNING: the camera delivered %d frames a second of the %d asked for; "
                                              "the video file %s states %d",
                                              held, asked, writer_.GetPath().c_str(), held));
        std::lock_guard<std::mutex> guard(slowestLock_);
        // Compares held/asked as fractions by cross-multiplying, which avoids division and
        // rounding. With 20 of 30 stored, a file with 12 of 25 gives 12 x 30 = 360 against 20 x 25
        // = 500, so it is slower and replaces the stored pair. The 64-bit products cannot
        // overflow, and a stored held of 0 means no slow file has been noted yet.
        if (slowest_.held == 0 || int64_t{held} * slowest_.asked < int64_t{slowest_.held} * asked)
            slowest_ = {held, asked};
    }
    writer_.Close();
}

VirtualRecorderVideoPath::FrameRateShortfall VirtualRecorderVideoPath::GetSlowestFile() const {
    // Uses a lock of its own rather than writerLock_, which can be held for a whole frame write.
    // CloseWriter takes this lock while holding writerLock_, so code holding this one must not go
    // on to take the other.
    std::lock_guard<std::mutex> guard(slowestLock_);
    return slowest_;
}

void VirtualRecorderVideoPath::ResetSlowestFile() {
    std::lock_guard<std::mutex> guard(slowestLock_);
    slowest_ = {};
}

bool VirtualRecorderVideoPath::IsVideoFileOpen() const {
    std::lock_guard<std::mutex> guard(writerLock_);
    return writer_.IsOpen();
}

void VirtualRecorderVideoPath::VideoThreadCallback(CallbackByEventTrigger*, plat::Event*, void* context) {
    static_cast<VirtualRecorderVideoPath*>(context)->ProcessVideoImageInQueue();
}

// The compression line is logged on each wake until a first frame has been processed, since
// firstFrame_ is cleared only at the end of ProcessOneFrame.
void VirtualRecorderVideoPath::ProcessVideoImageInQueue() {
    if (firstFrame_ && setup_.log)
        setup_.log->Log(plat::Format(" * ProcessVideoImageInQueue, compression=%s",
                                     CodeText(format_.biCompression).c_str()));
    if (frameQueue_.GetFilledCount() == 0) {
        if (setup_.log) setup_.log->Log("WARNING: Queue event trigger with no new item!");
        return;
    }
    // Several pushes can wake the thread once: take every frame waiting.
    while (frameQueue_.GetFilledCount() > 0) ProcessOneFrame();
}

// Takes one frame through check, conversion, recording and display. It works on accessElement_,
// which the next Pop reuses, so the frame pointer must not be kept beyond this call. A frame that
// fails the size check, decoding or compression counts as dropped and is not recorded.
void VirtualRecorderVideoPath::ProcessOneFrame() {
    if (!frameQueue_.Pop(&accessElement_)) return;
    const int64_t began = plat::PerformanceCounter();
    const uint8_t* frame = accessElement_.GetData();
    const uint32_t length = accessElement_.GetLength();
    const double frameTime = accessElement_.GetEpochTime();
    const uint64_t stamp = accessElement_.GetTimeStamp64();
    const uint32_t code = format_.biCompression;

    // A frame that does not fit the format would be read past its end.
    if (!converter_.FrameFits(length)) {
        ++framesDropped_;
        // Only the first of a run of misfits is logged, though each one is counted; the next frame
        // that fits arms the message again.
        if (!misfitLogged_ && setup_.log)
            setup_.log->Log(plat::Format("*** ERROR ProcessVideoImageInQueue(), frame of %u bytes dropped: format "
                                         "%s %dx%d needs %u bytes",
                                         length, CodeText(code).c_str(), format_.biWidth, format_.biHeight,
                                         converter_.ExpectedFrameBytes()),
                            LogTypeError);
        misfitLogged_ = true;
        return;
    }
    misfitLogged_ = false;

    const uint8_t* jpeg = nullptr;
    uint32_t jpegLength = 0;
    // MJPG frames are decoded for the display, but the bytes recorded are the camera's own, so
    // there is no loss from a second compression. A frame that cannot be decoded is not recorded
    // either.
    if (code == kFourCC_MJPG) {
        if (!converter_.ProcessCapturedImage_MJPG(frame, length, &jpeg, &jpegLength)) {
            ++framesDropped_;
            if (setup_.log)
                setup_.log->Log("*** ERROR ProcessVideoImageInQueue(), Failed to decompress image from capture queue",
                                LogTypeError);
            return;
        }
        ProcessCapturedVideoFrame(jpeg, jpegLength, frameTime, stamp);
        if (setup_.display)
            setup_.display->DisplayCapturedImage(converter_.GetDisplayImage(), converter_.GetDisplayImageSize(),
                                                 frameTime, format_);
        if (setup_.display)
            setup_.display->DisplayQueuedImage(converter_.GetDisplayImage(), converter_.GetDisplayImageSize(),
                                               frameTime);
    } else if (code == kFourCC_YUY2 || code == kFourCC_I420 || code == kBI_RGB) {
        const char* name = code == kFourCC_YUY2 ? "YUY2" : code == kFourCC_I420 ? "I420" : "RGB24";
        bool converted = code == kFourCC_YUY2   ? converter_.ConvertYUY2(frame)
                         : code == kFourCC_I420 ? converter_.ConvertI420(frame)
                                                : converter_.ConvertRGB(frame, length);
        // Shown before compression, so a picture that then fails to compress has still reached the
        // display although it counts as dropped.
        if (converted && setup_.display)
            setup_.display->DisplayCapturedImage(converter_.GetDisplayImage(), converter_.GetDisplayImageSize(),
                                                 frameTime, format_);
        // Read for each frame, so a changed setting applies from the next one. Without a
        // configuration the value is 0, which gives the default of 80; a setting of 60 is used as
        // it is, and 150 becomes 100.
        const int quality = VideoFrameConverter::JpegQualityFor(setup_.config ? setup_.config->Quality.load() : 0);
        if (converted && !converter_.CompressDisplayImage(quality, &jpeg, &jpegLength)) {
            if (setup_.log)
                setup_.log->Log(code == kFourCC_I420
                                    ? "*** ERROR: ProcessCapturedImage_I420(), Cannot compress captured image into a jpeg!"
                                    : "*** ERROR: Cannot compress captured image into a jpeg!",
                                LogTypeError);
            converted = false;
        }
        if (!converted) {
            ++framesDropped_;
            if (setup_.log)
                setup_.log->Log(plat::Format("*** ERROR ProcessVideoImageInQueue(), Failed to compress captured "
                                             "image, input format=%s",
                                             name),
                                LogTypeError);
            return;
        }
        ProcessCapturedVideoFrame(jpeg, jpegLength, frameTime, stamp);
    } else {
        return;
    }
    // Counts frames converted, whether or not a recording took them.
    ++framesProcessed_;
    if (firstFrame_ && setup_.log) {
        setup_.log->Log(plat::Format(" * ProcessVideoImageInQueue, Image used size = %u", length));
        setup_.log->Log(" * ProcessVideoImageInQueue, ProcessCapturedVideoFrame() called");
        setup_.log->Log(plat::Format(" * ProcessVideoImageInQueue, - EXIT, Processing duration = %f seconds",
                                     static_cast<double>(plat::PerformanceCounter() - began) / 1e9));
    }
    firstFrame_ = false;
}

// Applies the recording decision to one JPEG image: write it, or close a file left open once the
// recording no longer takes frames. Both happen under writerLock_, on the video thread.
void VirtualRecorderVideoPath::ProcessCapturedVideoFrame(const uint8_t* jpeg, uint32_t length, double frameTime,
                                                         uint64_t counterStamp) {
    {
        // The decision and the write under one lock: a file closed by
        // CloseVideoFile after the recording ended stays closed.
        std::lock_guard<std::mutex> guard(writerLock_);
        // takesFrame decides by the frame's own time, so a frame that waited in the queue is
        // judged by when it was captured. With neither callback set, nothing is recorded.
        const bool recording = setup_.takesFrame ? setup_.takesFrame(frameTime)
                                                 : setup_.isRecording && setup_.isRecording();
        if (recording) {
            if (setup_.config && setup_.config->EnableVideoRecorder.load())
                WriteJpegFrameToHxvFile(jpeg, length, frameTime, counterStamp);
        } else if (writer_.IsOpen()) {
            CloseWriter();
        }
    }
    // One name is used up per frame, so the writing stops by itself after the listed files. It
    // happens outside the writer lock and does not hold up CloseVideoFile.
    if (!debugFrameNames_.empty()) {
        const std::string name = debugFrameNames_.front();
        debugFrameNames_.erase(debugFrameNames_.begin());
        if (jpeg && name.size() > 4) WriteBufferToFile(name, jpeg, static_cast<int32_t>(length));
    }
}

// Starts a file whose start time is that of its first frame. The caller must hold writerLock_;
// filesLock_ is taken only to list the path, so GetVideoFilesWritten does not wait for a frame
// write.
bool VirtualRecorderVideoPath::OpenVideoFile(double frameTime) {
    videoFileStartTime_ = frameTime;
    fileHeader_.startTime = frameTime;
    // Frames can arrive before OpenCamera has stored the camera's frequency; the value is then
    // still 0 and the platform counter's frequency is used instead.
    const double frequency = counterFrequency_.load();
    fileHeader_.counterFrequency =
        static_cast<int64_t>(frequency > 0 ? frequency : static_cast<double>(plat::PerformanceFrequency()));
    fileHeader_.width = format_.biWidth;
    fileHeader_.height = format_.biHeight;
    fileHeader_.frameRate = setup_.config ? setup_.config->FrameRate : 0;
    fileHeader_.encoding = "JPEG";
    if (!writer_.Open(setup_.recordingsRoot, &fileHeader_, setup_.namePrefix, frameTime)) {
        if (setup_.log)
            setup_.log->Log("***ERROR: WriteJpegFrameToHxvFile, cannot open the video file: " + writer_.GetLastError(),
                            LogTypeError);
        return false;
    }
    if (offsetLimitForTesting_ > 0) writer_.SetMaximumOffsetForTesting(offsetLimitForTesting_);
    std::lock_guard<std::mutex> guard(filesLock_);
    filesWritten_.push_back(writer_.GetPath());
    return true;
}

// Opens a file on demand, so the first frame the recording takes creates it. The caller must hold
// writerLock_, because the writer can be closed and reopened in here.
void VirtualRecorderVideoPath::WriteJpegFrameToHxvFile(const uint8_t* jpeg, uint32_t length, double frameTime,
                                                       uint64_t counterStamp) {
    if (!writer_.IsOpen() && !OpenVideoFile(frameTime)) return;
    // A file whose 32-bit offsets this frame would pass ends here; the frame
    // starts the next one.
    if (!writer_.FrameFits(length)) {
        CloseWriter();
        if (!OpenVideoFile(frameTime)) return;
    }
    // The 64-bit stamp is passed as its low half and then its high half: 0x0000000500000007 gives
    // 7 and 5.
    if (!writer_.WriteFrame(static_cast<uint32_t>(counterStamp), static_cast<uint32_t>(counterStamp >> 32), frameTime,
                            0, 0, jpeg, length)) {
        if (setup_.log)
            setup_.log->Log("***ERROR: WriteJpegFrameToHxvFile, frame not written: " + writer_.GetLastError(),
                            LogTypeError);
    }
    // Checked after the write, so the frame that reaches the limit is still in the old file. With
    // a start at 1000.0, the frame at 1300.0 is written and the file closed; the next frame taken
    // opens a new one.
    if (frameTime - videoFileStartTime_ >= kSegmentSeconds && writer_.IsOpen()) CloseWriter();
}

// Returns a copy, so the caller can go through it while the video thread adds further files.
std::vector<std::string> VirtualRecorderVideoPath::GetVideoFilesWritten() const {
    std::lock_guard<std::mutex> guard(filesLock_);
    return filesWritten_;
}

// grabber_ has no lock of its own: call this and PumpGrabberMessages from the thread that runs
// InitVideo and SystemStop, which create and delete it.
plat::msg::TargetId VirtualRecorderVideoPath::GetGrabberTarget() const {
    return grabber_ ? grabber_->GetWindowTarget() : plat::msg::kNoTarget;
}

int VirtualRecorderVideoPath::PumpGrabberMessages() { return grabber_ ? grabber_->PumpMessages() : 0; }
