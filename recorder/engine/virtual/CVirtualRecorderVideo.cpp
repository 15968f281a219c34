// The video side of a virtual recorder: the video path with the location's
// camera, the recording decision for its frames and the hand-over of the
// pictures to the owner's live display.
#include <algorithm>
#include <chrono>
#include <mutex>

#include "CommonLibrary/CRecorderConfig.h"
#include "grabber/chxTobrell.h"
#include "platform/fmt/c_format.h"
#include "recorder/engine/virtual/CVirtualRecorder.h"

void CVirtualRecorder::VideoDisplay::DisplayCapturedImage(const uint8_t* image, uint32_t size, double frameTime,
                                                          const BITMAPINFOHEADER& format) {
    if (owner_) owner_->DisplayCapturedImage(image, static_cast<int32_t>(size), frameTime, format);
}

void CVirtualRecorder::VideoDisplay::DisplayQueuedImage(const uint8_t* image, uint32_t size, double frameTime) {
    if (owner_) owner_->DisplayQueuedImage(image, static_cast<int32_t>(size), frameTime);
}

void CVirtualRecorder::CreateVideoPath() {
    videoDisplay_ = std::make_unique<VideoDisplay>(owner_);
    VirtualRecorderVideoPath::Setup setup;
    setup.log = this;
    setup.config = config_;
    setup.recordingsRoot = root_;
    setup.namePrefix = prefix_;
    setup.isRecording = [this] { return IsRecording(); };
    setup.takesFrame = [this](double frameTime) { return TakesVideoFrame(frameTime); };
    setup.display = externalDisplay_ ? externalDisplay_ : videoDisplay_.get();
    // The grabber's notifications come to this recorder.
    setup.parentTarget = window_.Id();
    video_ = std::make_unique<VirtualRecorderVideoPath>(std::move(setup));
    Log(" * OnCreate, Starting compressed image capture thread");
}

void CVirtualRecorder::InitVideo() {
    if (!video_) return;
    // The camera can take seconds to deliver its first frame: it is opened
    // on the video path's own thread, so setting the recorder up (and the
    // audio) does not wait for it. The report comes from that thread, which
    // StopVideo joins before the recorder goes.
    videoState_.store(VideoState::Opening);
    // Logs its own lines, the camera's failure among them.
    video_->InitVideo([this](bool opened) { OnCameraOpenEnded(opened); });
}

void CVirtualRecorder::OnCameraOpenEnded(bool opened) {
    if (opened) {
        videoState_.store(VideoState::Open);
        return;
    }
    std::lock_guard<std::mutex> lock(stateMutex_);
    videoState_.store(VideoState::Failed);
    status_.status = plat::Format("Video capture device '%s' failed to open; recording audio only",
                                  config_->SelectedVideoName.c_str());
}

void CVirtualRecorder::StopVideo() {
    if (video_) video_->SystemStop();
}

bool CVirtualRecorder::TakesVideoFrame(double frameTime) {
    bool takes = false;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        latestFrameTime_ = std::max(latestFrameTime_, frameTime);
        takes = videoTaking_ && frameTime >= recordingStart_ &&
                (state_ == State::Recording || (state_ == State::Stopping && frameTime < stopTime_));
        if (takes && firstTakenFrameTime_ == 0.0) firstTakenFrameTime_ = frameTime;
    }
    frameSeen_.notify_all();
    return takes;
}

void CVirtualRecorder::FinishVideoRecording(double stopInstant) {
    if (!video_) return;
    const bool recordsVideo = config_->EnableVideoRecorder.load();
    MissingVideo missing;
    {
        std::unique_lock<std::mutex> lock(stateMutex_);
        // Frames taken before the stop instant may still wait in the queue:
        // they belong to the recording, also those of a camera whose open
        // has not yet reported (its first frames come before the report). A
        // camera that stalled costs the wait.
        const VideoState state = videoState_.load();
        if ((state == VideoState::Open || state == VideoState::Opening) && recordsVideo)
            frameSeen_.wait_for(lock, std::chrono::milliseconds(kVideoWaitMs),
                                [&] { return latestFrameTime_ >= stopInstant; });
        videoTaking_ = false;
        // A camera slow to come (the first open of one can take seconds)
        // costs the recording its first seconds of video, or all of it.
        if (recordsVideo && stopInstant > recordingStart_) {
            missing.none = firstTakenFrameTime_ == 0.0;
            const double late = (missing.none ? stopInstant : firstTakenFrameTime_) - recordingStart_;
            const int32_t rate = std::max<int32_t>(config_->FrameRate, 1);
            if (missing.none || late > std::max(1.0, 2.0 / rate)) missing.missingSeconds = late;
        }
        missingVideo_ = missing;
    }
    // Waits for a frame being written; from here on no frame is taken.
    video_->CloseVideoFile();
    if (missing.none)
        LogError(plat::Format("WARNING: the camera '%s' delivered no picture during the recording (%.1f s): the "
                              "recording has no video (the camera %s)",
                              config_->SelectedVideoName.c_str(), missing.missingSeconds,
                              videoState_.load() == VideoState::Failed ? "did not open" : "was still opening"));
    else if (missing.missingSeconds > 0)
        LogError(plat::Format("WARNING: the camera '%s' delivered its first picture %.1f s after the recording "
                              "started: the recording's first %.1f s have no video",
                              config_->SelectedVideoName.c_str(), missing.missingSeconds, missing.missingSeconds));
}

CVirtualRecorder::MissingVideo CVirtualRecorder::GetMissingVideo() const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return missingVideo_;
}

int CVirtualRecorder::PumpMessages() {
    return window_.Dispatch([this](plat::msg::Message& m) {
        if (m.id == chxTobrell::kFrameReadyMessage) frameReadyNotices_.fetch_add(1);
    });
}
