#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CommonLibrary/CRecorderStatus.h"
#include "CommonLibrary/IAmLoggable.h"
#include "CommonLibrary/SystemHelpers.h"
#include "platform/messages/queue_target.h"
#include "platform/sync/event.h"
#include "platform/sync/named_event.h"
#include "platform/time/engine_clock.h"
#include "recorder/engine/CaptureGap.h"
#include "recorder/engine/ChannelBufferCollection.h"
#include "recorder/engine/virtual/IPendingAudioSource.h"
#include "recorder/engine/virtual/IRecorderApplication.h"
#include "recorder/engine/VirtualRecorderEncoder.h"
#include "recorder/engine/VirtualRecorder_AudioChannel.h"
#include "recorder/engine/video/VirtualRecorderVideoPath.h"

class CRecorderConfig;

// One recording location: the virtual channels of one recorder configuration,
// mixed from the captured inputs on the capture thread (ProcessAudio),
// encoded to MP3 on the recorder's encoder thread, and written into one
// channel file per channel and recording, with speech-recognition copies
// beside them; it adds its own "Recording Started" and "Recording Stopped"
// annotations through the owner and signals the named events
// "Recording Started : <Location>" and "Recording Stopped : <Location>".
//
// Recording state, stop instant and the decision to open or write a file are
// kept under one lock, and a recording is defined by audio time: every block
// that starts before the stop instant is written, nothing after it. A stop
// therefore waits until the capture thread has delivered the block holding
// the stop instant and the encoder has encoded it (each as long as it makes
// progress), then closes the files; no block arriving later can open a file
// again.
//
// With EnableVideo set, the recorder also owns the camera of its location and
// its video path: frames are shown through the owner and, with
// EnableVideoRecorder, written into video files under the same state: a frame
// belongs to a recording when it was taken at or after the start and before
// the stop instant; the stop closes the video file before it returns, and no
// later frame opens one. A camera that does not open is logged and shown in
// the status; the audio goes on.
//
// The configuration record is not owned and must outlive the recorder.
class CVirtualRecorder : public IAmLoggable {
public:
    static constexpr int32_t kEncoderBlockBytes = 6912;
    static constexpr double kSecondsPerBlock = 0.1;
    // How long a stop waits without progress for the capture thread to pass
    // the stop instant, and for the encoder to finish what precedes it.
    static constexpr int kCaptureWaitMs = 1000;
    static constexpr int kEncoderWaitMs = 10000;
    // How long a stop waits for the camera's frames to reach the stop instant.
    static constexpr int kVideoWaitMs = 1000;

    enum class VideoState { Disabled, Opening, Open, Failed };

    // A stretch of recorded time that no file holds, from start to end (UTC
    // epoch seconds): the channel files could not be written (a full disk;
    // error is the errno), the encoder fell too far behind and the captured
    // blocks were dropped, or the encoder stalled before a stop. Whatever the
    // cause, the files end on the last whole frame before the gap, the
    // recording goes on in new files named by the time it resumes, and the
    // day database has "Recording Stopped" at start and "Recording Started"
    // at end. While ongoing, end runs to the end of the latest block missing.
    // Files that cannot be written fail channel by channel (a file takes
    // what its last disk page still holds): the stretch runs from the first
    // channel's loss, so a channel's file may hold some of its beginning.
    //
    // The capture device's own gaps (InputStalled, InputOverrun: an input
    // that delivered no audio, blocks the device overwrote) are audio missing
    // too, but the files hold silence for them, so that the audio after them
    // keeps its place: they are listed and shown like the others, and the
    // files go on (see NoteCaptureGap). input is the device input (-1: all),
    // lateSamples what came later for that time and was dropped.
    enum class GapCause { FilesNotWritten, EncoderBehind, EncoderStalled, InputStalled, InputOverrun };
    struct AudioGap {
        double start = 0.0;
        double end = 0.0;
        bool ongoing = false;
        GapCause cause = GapCause::FilesNotWritten;
        int error = 0;
        int32_t input = -1;
        int64_t lateSamples = 0;
        uint64_t captureGap = 0;  // the device's id of an input gap
        double Length() const { return end - start; }
        bool FilledWithSilence() const {
            return cause == GapCause::InputStalled || cause == GapCause::InputOverrun;
        }
    };

    // root: the recordings folder of the job (ends in a separator); prefix:
    // the job description; bytesPerBlock: one 0.1-s block of 16-bit samples
    // at outputRate; bitRate in kbit/s.
    CVirtualRecorder(IRecorderApplication* owner, std::string root, std::string prefix, CRecorderConfig* config,
                     int32_t bytesPerBlock, int32_t outputRate, int32_t encoderBlockBytes, int32_t bitRate);
    ~CVirtualRecorder() override;
    CVirtualRecorder(const CVirtualRecorder&) = delete;
    CVirtualRecorder& operator=(const CVirtualRecorder&) = delete;

    // Builds the channels and starts the encoder, and with video enabled the
    // video path and the camera (the recorder's creation).
    void OnCreate();
    void SystemStart();
    // Stops the recording, the camera, the video thread and the encoder thread.
    void SystemStop();

    int32_t GetVirtualChannelCount() const { return static_cast<int32_t>(channels_.size()); }
    bool IsRecording();
    void StartRecording();
    // Stops at the current wall-clock time.
    void StopRecording();
    // Stops at the given instant (UTC epoch seconds) of the audio's clock.
    void StopRecordingAt(double stopInstant);
    // The same in two halves, so that the recorders of one stop end at one
    // instant: BeginStopAt on every recorder first (from then on no block at
    // or after the instant is written), then FinishStop on each (waits for
    // the recording's last blocks, closes the files).
    void BeginStopAt(double stopInstant);
    void FinishStop();

    // Audio waiting for the encoder. Past kBacklogWarningSeconds (or half the
    // limit when that is lower) a growing backlog is logged and shown in
    // IsFallingBehind; past the limit the captured blocks are dropped instead
    // of queued until the backlog is down to half the limit: a gap
    // (EncoderBehind) like any other, see AudioGap.
    static constexpr double kBacklogWarningSeconds = 2.0;
    static constexpr double kBacklogLimitSeconds = 10.0;
    // Before capturing starts; at most what the encoder's queue holds.
    void SetBacklogLimit(double seconds);
    double GetBacklogSeconds() const { return backlog_.load(); }
    bool IsFallingBehind() const { return fallingBehind_.load(); }
    // The current (or last) recording's gaps in the order they began, the
    // drops above among them. Any thread.
    std::vector<AudioGap> GetGaps();
    double GetGapSeconds();
    // "2024-03-01 13:05:09.250" (local time); "<start> for 3.456 s"; why.
    static std::string TimeText(double epochSeconds);
    static std::string GapText(const AudioGap& gap);
    static std::string CauseText(const AudioGap& gap);

    // Capture thread, once per 0.1-s block at the output rate, one buffer per
    // physical input numbered by input. False only without channels.
    bool ProcessAudio(ChannelBufferCollection& input);
    // Capture thread: the device reports a gap in its timeline (or its end):
    // a gap within the recording joins its list and its status, without
    // touching the files, which hold silence there.
    void NoteCaptureGap(const CaptureGap& gap);
    // The recorder's own message target (its window), the parent of its
    // grabber, and its message handling: the grabber's frame-ready
    // notification (1325) is counted. Owner's thread.
    plat::msg::TargetId GetWindowTarget() const { return window_.Id(); }
    int PumpMessages();
    uint64_t GetFrameReadyNotices() const { return frameReadyNotices_.load(); }

    // What feeds this recorder (not owned; it must outlive the recorder's
    // recordings). A stop that no block reaches asks it for its tail.
    void SetPendingAudioSource(IPendingAudioSource* source) { pendingSource_ = source; }

    // Refreshes the disk-space record for the recordings folder at the bytes
    // the recorder writes per second; false when the volume cannot be queried.
    bool GetRecordingSecondsAvailable();
    const DiskSpaceInfo& GetDiskSpaceInfo() const { return diskSpace_; }
    // Bytes per second written at most: every channel file and every copy.
    int32_t GetBytesPerSecondWritten() const;

    // Where the live pictures go instead of the owner's display calls (not
    // owned; it must outlive the recorder). Set before OnCreate.
    void SetVideoDisplay(VideoDisplaySink* display) { externalDisplay_ = display; }

    // Disabled without EnableVideo; Opening while the camera is being opened
    // (on a thread of the video path's); then Open, or Failed when it did not.
    VideoState GetVideoState() const { return videoState_.load(); }
    // Null with video disabled.
    VirtualRecorderVideoPath* GetVideoPath() { return video_.get(); }
    // The slowest video file of the current (or last) recording; both 0
    // while none fell short of the rate asked. Any thread.
    VirtualRecorderVideoPath::FrameRateShortfall GetVideoShortfall() const {
        return video_ ? video_->GetSlowestFile() : VirtualRecorderVideoPath::FrameRateShortfall{};
    }
    // How much of the last stopped recording has no video although its
    // camera was to record it: a camera still opening (or slow to deliver
    // its first pictures) when the recording started misses its beginning,
    // one that delivered nothing before the stop misses all of it. The stop
    // logs it as a warning. Both false and 0 for a recording that has its
    // video from the start, or records none. Any thread.
    struct MissingVideo {
        bool none = false;          // no picture at all during the recording
        double missingSeconds = 0;  // from the start to the first picture (or to the stop)
    };
    MissingVideo GetMissingVideo() const;

    int IncreaseVideoQualityIndex();
    int DecreaseVideoQualityIndex();
    void SetVideoRecordingEnabled(bool enabled);

    // The latest block level of the channel at list position p (meters); 0
    // outside the list.
    double GetChannelLevel(int32_t position) const;
    // End time of the latest block ProcessAudio saw (UTC epoch seconds).
    double GetLatestBlockEnd() const { return latestBlockEnd_.load(); }
    // Where the audio in the current (or last) recording's files ends (UTC
    // epoch seconds; 0 before its first block is written). Any thread.
    double GetWrittenEnd();
    VirtualRecorder_AudioChannel* GetChannel(int32_t position);
    VirtualRecorderEncoder* GetEncoder() { return encoder_.get(); }
    // A copy of the status record.
    void GetStatus(CRecorderStatus* out);
    const std::string& GetRoot() const { return root_; }
    const std::string& GetLocation() const { return location_; }
    // The clock the recorder reads its start and stop instants from (the
    // system clock unless set); set before OnCreate, not owned.
    void SetClock(plat::Clock* clock) { clock_ = clock ? clock : &plat::SystemClock(); }
    const std::string& GetPrefix() const { return prefix_; }

    void AddAnnotation(const std::string& text, double time, bool writtenAfterwards = false);

private:
    // Renames the copies a crashed run of this recorder left as "*.asr" and
    // logs when that interrupted recording's files end.
    void RecoverInterruptedRecording();
    enum class State { Idle, Recording, Stopping };

    void InitializeVirtualChannels();
    static void EncodedCallback(CQAudioElement* encoded, int32_t stillQueued, void* context);
    void ProcessEncodedAudioBuffers(CQAudioElement* encoded);
    // With stateMutex_ held.
    // With filesMutex_ held.
    struct PendingAnnotation {
        const char* text;
        double time;
    };
    // reopen: the element resumes the recording after a drop (every channel
    // goes on in a new file named by its time); annotations receives what
    // goes into the day database once the files' lock is released.
    bool WriteEncodedAudioLocked(CQAudioElement* encoded, bool* written, bool reopen,
                                 std::vector<PendingAnnotation>* annotations);
    // With filesMutex_ held, after a block was written: starts or ends the
    // gap of channel files that cannot be written, from the channels' state.
    void TrackLossLocked(double blockStart, double blockEnd, std::vector<PendingAnnotation>* annotations);
    void OpenOutputFilesLocked(double startTime);
    void CloseOutputFilesLocked();
    // With filesMutex_ held: the voice-activity decisions queued by the
    // capture thread, applied to the copies in capture order.
    void ApplyVoiceActivityLocked();
    bool TakesBlockLocked(double blockStart) const;
    // Waits until everything that starts before the stop instant is encoded,
    // as long as the capture and the encoder make progress. False when the
    // encoder stalled short of it.
    bool DrainTo(double stopInstant);
    // Capture thread, pushMutex_ held: measures the encoder's backlog and
    // decides whether the block goes to the encoder (false: dropped).
    bool AdmitBlockLocked(double blockStart, double blockEnd);
    // With stateMutex_ held: a gap of that cause begins at start (ongoing
    // up to end); its index in gaps_, or -1 when it would be empty.
    int BeginGapLocked(GapCause cause, double start, double end, int error);
    // With stateMutex_ held: the gap ends at end; the status says so.
    void EndGapLocked(int index, double end);
    void LogGap(const AudioGap& gap);

    // The video side (CVirtualRecorderVideo.cpp).
    // Hands the video thread's pictures to the owner's live display.
    class VideoDisplay : public VideoDisplaySink {
    public:
        explicit VideoDisplay(IRecorderApplication* owner) : owner_(owner) {}
        void DisplayCapturedImage(const uint8_t* image, uint32_t size, double frameTime,
                                  const BITMAPINFOHEADER& format) override;
        void DisplayQueuedImage(const uint8_t* image, uint32_t size, double frameTime) override;

    private:
        IRecorderApplication* const owner_;
    };
    void CreateVideoPath();
    void InitVideo();
    // The camera open thread: the open ended, opened or not.
    void OnCameraOpenEnded(bool opened);
    void StopVideo();
    // Video thread: whether the frame of that time goes into the recording.
    bool TakesVideoFrame(double frameTime);
    // At a stop: waits for the frames up to the stop instant, then ends the
    // recording's video and closes its file.
    void FinishVideoRecording(double stopInstant);

    IRecorderApplication* const owner_;
    const std::string root_;
    const std::string prefix_;
    CRecorderConfig* const config_;
    const int32_t bytesPerBlock_;
    const int32_t outputRate_;
    const int32_t encoderBlockBytes_;
    const int32_t bitRate_;
    std::string location_;
    plat::Clock* clock_ = &plat::SystemClock();

    std::vector<std::unique_ptr<VirtualRecorder_AudioChannel>> channels_;
    VirtualRecorder_AudioChannel* mixChannel_ = nullptr;
    std::unique_ptr<std::atomic<double>[]> levels_;
    std::vector<const uint8_t*> handOver_;
    std::unique_ptr<VirtualRecorderEncoder> encoder_;
    bool encoderReady_ = false;

    // The channel files and copies: opened, written, synced and closed on
    // the encoder thread and the stopping thread under this lock, which the
    // capture thread never takes. Lock order: filesMutex_, then stateMutex_.
    std::mutex filesMutex_;
    // The levels of one captured block, for the copies' voice activity.
    struct VoiceBlock {
        double start = 0.0;
        std::vector<int32_t> levels;  // per channel in list order
    };
    std::mutex voiceMutex_;
    std::vector<VoiceBlock> voiceBlocks_;
    // The recording state; the capture thread, the encoder thread and the
    // owner's thread decide under it. Never held during file work.
    mutable std::mutex stateMutex_;
    std::condition_variable flushed_;
    State state_ = State::Idle;
    double stopTime_ = 0.0;
    IPendingAudioSource* pendingSource_ = nullptr;
    bool filesOpened_ = false;
    // End (audio time) of the latest block written to the files.
    double writtenEnd_ = 0.0;
    bool flushDone_ = false;
    uint64_t flushCount_ = 0;
    CRecorderStatus status_;
    // This recording's gaps; lossGap_ and dropGap_ index the one under way
    // (-1: none) for files that cannot be written and for a drop.
    std::vector<AudioGap> gaps_;
    int lossGap_ = -1;
    int dropGap_ = -1;

    // Serialises pushes into the encoder with the flush at a stop.
    std::mutex pushMutex_;
    // The backlog policy. dropping_ belongs to the capture thread (under
    // pushMutex_); gapResumes_ is under stateMutex_: where a drop ended, the
    // instant at which the encoder thread starts new files and the gap's
    // start (for the day database).
    double backlogLimit_ = kBacklogLimitSeconds;
    std::atomic<double> backlog_{0.0};
    std::atomic<bool> fallingBehind_{false};
    bool dropping_ = false;
    struct GapResume {
        double resume;
        double gapStart;
    };
    std::vector<GapResume> gapResumes_;

    plat::Event recordingEvent_{plat::EventReset::Manual, false};
    plat::NamedEvent startedEvent_;
    plat::NamedEvent stoppedEvent_;
    DiskSpaceInfo diskSpace_;
    std::atomic<double> latestBlockEnd_{0.0};
    // The key (whole milliseconds) of the latest annotation this recorder
    // added: two of its annotations never share a key, which the day
    // database would take for an edit of the first.
    std::mutex annotationMutex_;
    int64_t lastAnnotationMs_ = 0;
    // When the recording was started (the clock's), under stateMutex_: its
    // gaps, its video and its unwritten stretch begin there.
    double recordingStart_ = 0.0;
    // Video, under stateMutex_: frames at or after recordingStart_ belong to
    // the recording while videoTaking_ (until the stop instant once stopping);
    // latestFrameTime_ is the newest frame the video thread asked about.
    bool videoTaking_ = false;
    double latestFrameTime_ = 0.0;
    // The first frame the recording took (0 before one); the last stopped
    // recording's missing video.
    double firstTakenFrameTime_ = 0.0;
    MissingVideo missingVideo_;
    std::condition_variable frameSeen_;
    std::atomic<VideoState> videoState_{VideoState::Disabled};
    // The display outlives the path that calls it.
    plat::msg::QueueTarget window_;
    std::atomic<uint64_t> frameReadyNotices_{0};
    std::unique_ptr<VideoDisplay> videoDisplay_;
    VideoDisplaySink* externalDisplay_ = nullptr;
    std::unique_ptr<VirtualRecorderVideoPath> video_;

    bool firstAudio_ = true;
    bool firstEncoded_ = true;
    bool stopped_ = false;
};
