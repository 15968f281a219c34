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
#include "platform/sync/event.h"
#include "platform/sync/named_event.h"
#include "recorder/engine/ChannelBufferCollection.h"
#include "recorder/engine/IRecorderApplication.h"
#include "recorder/engine/VirtualRecorderEncoder.h"
#include "recorder/engine/VirtualRecorder_AudioChannel.h"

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
// the stop instant (at most a second) and the encoder has encoded it, then
// closes the files; no block arriving later can open a file again.
//
// The configuration record is not owned and must outlive the recorder.
class CVirtualRecorder : public IAmLoggable {
public:
    static constexpr int32_t kEncoderBlockBytes = 6912;
    static constexpr double kSecondsPerBlock = 0.1;
    // How long a stop waits for the capture thread to pass the stop instant,
    // and for the encoder to finish what precedes it.
    static constexpr int kCaptureWaitMs = 1000;
    static constexpr int kEncoderWaitMs = 10000;

    // root: the recordings folder of the job (ends in a separator); prefix:
    // the job description; bytesPerBlock: one 0.1-s block of 16-bit samples
    // at outputRate; bitRate in kbit/s.
    CVirtualRecorder(IRecorderApplication* owner, std::string root, std::string prefix, CRecorderConfig* config,
                     int32_t bytesPerBlock, int32_t outputRate, int32_t encoderBlockBytes, int32_t bitRate);
    ~CVirtualRecorder() override;
    CVirtualRecorder(const CVirtualRecorder&) = delete;
    CVirtualRecorder& operator=(const CVirtualRecorder&) = delete;

    // Builds the channels and starts the encoder (the recorder's creation).
    void OnCreate();
    void SystemStart();
    // Stops the recording and the encoder thread.
    void SystemStop();

    int32_t GetVirtualChannelCount() const { return static_cast<int32_t>(channels_.size()); }
    bool IsRecording();
    void StartRecording();
    // Stops at the current wall-clock time.
    void StopRecording();
    // Stops at the given instant (UTC epoch seconds) of the audio's clock.
    void StopRecordingAt(double stopInstant);

    // Capture thread, once per 0.1-s block at the output rate, one buffer per
    // physical input numbered by input. False only without channels.
    bool ProcessAudio(ChannelBufferCollection& input);

    // Refreshes the disk-space record for the recordings folder at the bytes
    // the recorder writes per second; false when the volume cannot be queried.
    bool GetRecordingSecondsAvailable();
    const DiskSpaceInfo& GetDiskSpaceInfo() const { return diskSpace_; }
    // Bytes per second written at most: every channel file and every copy.
    int32_t GetBytesPerSecondWritten() const;

    int IncreaseVideoQualityIndex();
    int DecreaseVideoQualityIndex();
    void SetVideoRecordingEnabled(bool enabled);

    // The latest block level of the channel at list position p (meters); 0
    // outside the list.
    double GetChannelLevel(int32_t position) const;
    // End time of the latest block ProcessAudio saw (UTC epoch seconds).
    double GetLatestBlockEnd() const { return latestBlockEnd_.load(); }
    VirtualRecorder_AudioChannel* GetChannel(int32_t position);
    VirtualRecorderEncoder* GetEncoder() { return encoder_.get(); }
    // A copy of the status record.
    void GetStatus(CRecorderStatus* out);
    const std::string& GetRoot() const { return root_; }
    const std::string& GetPrefix() const { return prefix_; }

    void AddAnnotation(const std::string& text, double time);

private:
    enum class State { Idle, Recording, Stopping };

    void InitializeVirtualChannels();
    static void EncodedCallback(CQAudioElement* encoded, int32_t stillQueued, void* context);
    void ProcessEncodedAudioBuffers(CQAudioElement* encoded);
    // With stateMutex_ held.
    bool WriteEncodedAudioLocked(CQAudioElement* encoded, bool* written);
    void OpenOutputFilesLocked(double startTime);
    void CloseOutputFilesLocked();
    bool TakesBlockLocked(double blockStart) const;
    // Waits until everything that starts before the stop instant is encoded.
    void DrainTo(double stopInstant);

    IRecorderApplication* const owner_;
    const std::string root_;
    const std::string prefix_;
    CRecorderConfig* const config_;
    const int32_t bytesPerBlock_;
    const int32_t outputRate_;
    const int32_t encoderBlockBytes_;
    const int32_t bitRate_;
    std::string location_;

    std::vector<std::unique_ptr<VirtualRecorder_AudioChannel>> channels_;
    VirtualRecorder_AudioChannel* mixChannel_ = nullptr;
    std::unique_ptr<std::atomic<double>[]> levels_;
    std::vector<const uint8_t*> handOver_;
    std::unique_ptr<VirtualRecorderEncoder> encoder_;
    bool encoderReady_ = false;

    // The recording state; the capture thread, the encoder thread and the
    // owner's thread decide under it.
    std::mutex stateMutex_;
    std::condition_variable flushed_;
    State state_ = State::Idle;
    double stopTime_ = 0.0;
    bool filesOpened_ = false;
    // End (audio time) of the latest block written to the files.
    double writtenEnd_ = 0.0;
    bool flushDone_ = false;
    uint64_t flushCount_ = 0;
    CRecorderStatus status_;

    // Serialises pushes into the encoder with the flush at a stop.
    std::mutex pushMutex_;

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
    bool firstAudio_ = true;
    bool firstEncoded_ = true;
    bool stopped_ = false;
};
