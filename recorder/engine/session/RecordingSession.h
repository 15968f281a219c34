#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/messages/message_target.h"
#include "platform/sync/thread.h"
#include "platform/time/engine_clock.h"
#include "recorder/engine/CaptureDeviceType.h"
#include "recorder/engine/virtual/CVirtualRecorder.h"
#include "recorder/engine/virtual/IRecorderApplication.h"
#include "recorder/engine/virtual/RecorderAudioPath.h"

class CCoreRecorderConfig;

// How a session records: which capture device kind and its settings, and
// where the files go.
struct RecordingSessionSettings {
    std::string kind = "tone";  // a name of CaptureDeviceTypes
    CaptureDeviceSettings device;
    std::string recordingsRoot;  // the job's recordings folder, ending in a separator
    std::string prefix;          // the job description: file-name prefix
    plat::Clock* clock = nullptr;  // null: the system clock
    // Called once the device is open, before the recorders are made: a
    // program completes the configuration for the device (one channel per
    // input for a new one). False, with error text, ends the open.
    std::function<bool(int32_t inputs, int32_t rate, std::string* error)> beforeRecorders;
    // A reader of every captured block beside the recorders (a program's
    // meters and status); null: none. See RecorderAudioPath::SetCaptureTap.
    RecorderAudioPath::CaptureTap audioTap = nullptr;
    void* audioTapUser = nullptr;
    // Where every recorder's live camera pictures go (not owned; it must
    // outlive the session); null: the owner's display calls.
    VideoDisplaySink* videoDisplay = nullptr;
};

// A snapshot of the session for a status line or a window.
struct RecordingSessionStatus {
    enum class State { Closed, Open, Recording, Stopping, Stopped };
    State state = State::Closed;
    std::string device;  // the device's description
    int32_t inputs = 0;
    int32_t rate = 0;
    uint64_t blocksHandedOut = 0;
    // The capture against real time: how far the latest block lies behind
    // the clock, and whether that has grown past the warning.
    double captureLagSeconds = 0.0;
    bool captureFallingBehind = false;
    struct Recorder {
        std::string location;
        int32_t channels = 0;  // with the mix
        bool recording = false;
        std::string status;
        CVirtualRecorder::VideoState video = CVirtualRecorder::VideoState::Disabled;
        // The recording's slowest video file: the frames a second it holds
        // against those asked for (both 0 while none fell short).
        int32_t videoFramesHeld = 0;
        int32_t videoFramesAsked = 0;
        // The encoder: audio waiting for it and whether that keeps growing.
        double encoderBacklogSeconds = 0.0;
        bool encoderFallingBehind = false;
        // The gaps of the current (or last) recording: recorded time in no
        // file (files that could not be written, audio dropped), and their sum.
        std::vector<CVirtualRecorder::AudioGap> gaps;
        double gapSeconds = 0.0;
        // Where the audio in the recording's files ends (0 before any).
        double writtenEnd = 0.0;
    };
    std::vector<Recorder> recorders;
    // Why the recordings folder cannot be written, as last checked (at the
    // open and at every start); empty while it can.
    std::string recordingsFolderError;
};

// What a completed stop reports (the payload of the stopped message).
struct RecordingSessionStopReport {
    bool deviceClosed = false;  // false: the device kept running and was left open
    double stopInstant = 0.0;   // the recording's end, UTC epoch seconds
};

// One recording session: the machine configuration's virtual recorders, the
// application's audio path and the capture device, owned and wired in the
// recorder's order (device, recorders, path, callback) and stopped in the
// recorder's order (recordings to the stop instant, device, recorders'
// threads). Programs, the record tool and the tests drive the engine only
// through it.
//
// Threads: Open, Start and the destructor run on the owner's thread and may
// wait for a device, a camera or the disk (a program with a window calls
// them through RequestOpen / RequestStart). RequestStop returns at once: the
// stop runs on the session's engine thread and its end is posted to the
// target given. GetStatus is safe from any thread and never waits on the
// engine. The owner and the configuration must outlive the session.
class RecordingSession {
public:
    RecordingSession(IRecorderApplication* owner, CCoreRecorderConfig* config);
    // Stops a session still running and joins the engine thread.
    ~RecordingSession();
    RecordingSession(const RecordingSession&) = delete;
    RecordingSession& operator=(const RecordingSession&) = delete;

    // Opens the capture device of the kind, allocates its buffers, creates
    // one virtual recorder per configured location (channels beyond the
    // device's inputs dropped for this session, cameras opened), sets up the
    // audio path and registers its callback. False with error text, the
    // device closed again.
    bool Open(const RecordingSessionSettings& settings, std::string* error);
    // Starts capturing and every recorder's recording. False with error text,
    // nothing started, when the recordings folder cannot be written (a
    // recording that writes nothing is not started).
    bool Start(std::string* error);
    // Makes the folder (and its parents) and creates and removes a file in
    // it; false with the folder and the reason in error when that fails.
    static bool CheckRecordingsFolder(const std::string& folder, std::string* error);
    // The same on the engine thread; done (wParam 1 on success, payload the
    // error text as std::string) is posted to notify with message id.
    void RequestOpen(const RecordingSessionSettings& settings, plat::msg::TargetId notify, uint32_t id);
    void RequestStart(plat::msg::TargetId notify, uint32_t id);
    // Asks for the stop at the current instant and returns at once; from
    // then on no recorder writes a block at or after it. When the
    // stop is complete (every file closed, the device closed, the recorders'
    // threads ended) id is posted to notify with wParam 1 when the device
    // closed and a RecordingSessionStopReport as payload. False when the
    // session is not recording or a stop is under way.
    bool RequestStop(plat::msg::TargetId notify, uint32_t id);
    // For programs without a message loop: waits until a requested stop is
    // complete; false at the timeout (-1: none).
    bool WaitUntilStopped(int timeoutMs);

    RecordingSessionStatus GetStatus();
    // The latest level of each configured channel of recorder r (the mix
    // left out), in thousandths of full scale, as the engine measured the
    // last block; empty before the open or for no such recorder. Any thread.
    std::vector<double> GetRecorderLevels(int32_t r);
    // A copy of recorder r's status record; false (out untouched) before the
    // open or for no such recorder. Any thread.
    bool GetRecorderStatus(int32_t r, CRecorderStatus* out);

    // After Open, on the owner's thread while no request runs.
    int32_t GetInputRate() const { return rate_; }
    int32_t GetInputCount() const { return inputs_; }
    int32_t GetRecorderCount() const { return static_cast<int32_t>(recorders_.size()); }
    CVirtualRecorder* GetRecorder(int32_t i);
    RecorderAudioPath& GetAudioPath() { return path_; }
    const CaptureDeviceType* GetDeviceType() const { return type_; }
    plat::Clock& GetClock() { return *clock_; }

private:
    using State = RecordingSessionStatus::State;
    void RunEngine();
    void Post(std::function<void()> job);
    void SetState(State state);
    // Stops at the instant: recordings, device, recorders' threads. True when
    // the device closed.
    bool StopAt(double stopInstant);
    // The same once every recorder has begun its stop (BeginStopAt).
    bool FinishStop();
    void CloseDevice();
    // CheckRecordingsFolder on the settings' folder; keeps the answer for
    // the status.
    bool CheckFolder(std::string* error);

    IRecorderApplication* const owner_;
    CCoreRecorderConfig* const config_;
    plat::Clock* clock_ = &plat::SystemClock();
    const CaptureDeviceType* type_ = nullptr;
    bool deviceOpen_ = false;
    std::string description_;
    int32_t rate_ = 0;
    int32_t inputs_ = 0;
    std::vector<std::unique_ptr<CVirtualRecorder>> recorders_;
    RecorderAudioPath path_;

    // Guards the state and the list of recorders as GetStatus reads them.
    std::mutex stateMutex_;
    std::condition_variable stateChanged_;
    State state_ = State::Closed;
    std::vector<CVirtualRecorder*> statusRecorders_;
    std::string recordingsRoot_;
    std::string folderError_;

    // The engine thread and its jobs.
    std::mutex jobsMutex_;
    std::condition_variable jobsChanged_;
    std::deque<std::function<void()>> jobs_;
    bool quit_ = false;
    plat::Thread engine_;
};

// The names of the messages a program registers for the session's
// completions (plat::msg::RegisterMessage).
constexpr const char* kSessionOpenedMessage = "Tamberlo Session Opened";
constexpr const char* kSessionStartedMessage = "Tamberlo Session Started";
constexpr const char* kSessionStoppedMessage = "Tamberlo Session Stopped";

// Adds every capture device kind this build has to the table (tone, asio,
// wasapi, streaming); repeated calls change nothing.
void RegisterBuiltInCaptureDeviceTypes();
