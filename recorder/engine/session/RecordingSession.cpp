/*
 * Runs one recording from opening a capture device to closing its files. Open finds the device
 * kind, builds a recorder per configured location and connects them to the device through the
 * audio path; Start then lets audio flow, and a stop fixes the end instant before it drains the
 * recorders. The Request calls queue such work for a single engine thread, which runs it in the
 * order posted and reports by message. One mutex covers the state, the folder error and the
 * recorder list that the status calls read; another covers the job queue.
 */
#include "recorder/engine/session/RecordingSession.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "CommonLibrary/CCoreRecorderConfig.h"
#include "CommonLibrary/CRecorderConfig.h"
#include "platform/fmt/c_format.h"
#include "recorder/engine/asio/AsioDeviceType.h"
#include "recorder/engine/capture/SoundServerDeviceTypes.h"

namespace {

// The open's steps are joined by '~'; one per line reads better.
std::string StatusLines(std::string status) {
    for (char& c : status)
        if (c == '~') c = '\n';
    return status;
}

}  // namespace

void RegisterBuiltInCaptureDeviceTypes() {
    // Every session's constructor comes through here, and the flag lets just the first one
    // register. A second thread arriving meanwhile waits until the table is filled, so its later
    // lookup by kind finds all of them.
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterToneDeviceType();
        RegisterAsioDeviceType();
        RegisterSoundServerDeviceTypes();
    });
}

RecordingSession::RecordingSession(IRecorderApplication* owner, CCoreRecorderConfig* config)
    : owner_(owner), config_(config) {
    RegisterBuiltInCaptureDeviceTypes();
    // The thread starts last, when the members it uses are constructed and the device kinds are
    // registered, so even the first queued open can look its kind up.
    engine_.Start("RecordingSession", [this] { RunEngine(); });
}

RecordingSession::~RecordingSession() {
    {
        std::unique_lock<std::mutex> lock(stateMutex_);
        // A stop already requested finishes first; its job on the engine thread moves the state on
        // and wakes this wait.
        stateChanged_.wait(lock, [&] { return state_ != State::Stopping; });
    }
    {
        std::lock_guard<std::mutex> lock(jobsMutex_);
        // Set under the queue's mutex, so the engine thread cannot check its condition, miss the
        // change and then sleep through the notification.
        quit_ = true;
    }
    jobsChanged_.notify_all();
    if (engine_.Joinable()) engine_.Join();
    State state;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        // Read only after the join: a start that was still queued may have run during the shutdown
        // and left the session recording. From here on no engine thread exists, so the stop runs
        // on the destroying thread.
        state = state_;
    }
    if (state == State::Recording) StopAt(clock_->WallSeconds());
    // The capture thread ends before the recorders it feeds.
    CloseDevice();
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        // The plain pointers go before the recorders they point to, under the lock the status
        // calls hold while they follow them.
        statusRecorders_.clear();
    }
    recorders_.clear();
}

void RecordingSession::RunEngine() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(jobsMutex_);
            jobsChanged_.wait(lock, [&] { return quit_ || !jobs_.empty(); });
            // Jobs queued before the end still run: a stop is never dropped.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Runs with the queue unlocked, so a long open or stop does not block a caller that posts
        // the next job.
        job();
    }
}

void RecordingSession::Post(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(jobsMutex_);
        jobs_.push_back(std::move(job));
    }
    jobsChanged_.notify_all();
}

void RecordingSession::SetState(State state) {
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        state_ = state;
    }
    stateChanged_.notify_all();
}

void RecordingSession::CloseDevice() {
    if (!deviceOpen_ || !type_) return;
    // When the device refuses to close, the flag stays true: FinishStop reports that, and a later
    // call, such as the destructor's, tries again. Once closed, further calls do nothing.
    deviceOpen_ = !type_->stopAndClose();
}

// The state turns Open only at the very end, so until then GetStatus returns its defaults and
// Start refuses.
bool RecordingSession::Open(const RecordingSessionSettings& settings, std::string* error) {
    std::string ignored;
    // A caller may pass null; the text then goes to a local string and the branches below can
    // write without checking.
    if (!error) error = &ignored;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (state_ != State::Closed) {
            *error = "the session is already open";
            return false;
        }
    }
    clock_ = settings.clock ? settings.clock : &plat::SystemClock();
    recordingsRoot_ = settings.recordingsRoot;
    IAmLoggable* logger = owner_ ? owner_->GetLogger() : nullptr;
    type_ = CaptureDeviceTypes::Find(settings.kind);
    if (!type_) {
        *error = "no capture device kind '" + settings.kind + "'";
        return false;
    }
    CaptureDeviceOpened opened;
    const bool deviceOpened = type_->open(settings.device, &opened);
    // The device's lines, a failed open's included, go to the process log.
    if (logger && type_->shareLog) type_->shareLog(logger);
    if (!deviceOpened) {
        *error = opened.failure.empty() ? "the " + settings.kind + " device did not open" : opened.failure;
        if (!opened.status.empty()) *error += "\n" + StatusLines(opened.status);
        // A failed open may leave the instance behind.
        type_->stopAndClose();
        return false;
    }
    deviceOpen_ = true;
    // The device dates what arrives, and paces itself, by the session's clock.
    if (settings.clock && type_->setClock) type_->setClock(settings.clock);
    description_ = opened.description;
    rate_ = opened.rate;
    // Two bytes make a sample: 9600 bytes at 48000 Hz are 4800 samples, or 0.1 s. A rate of 0
    // gives 0 here instead of a division by zero and is refused below.
    const double seconds = rate_ > 0 ? (opened.bufferBytes / 2.0) / rate_ : 0.0;
    const bool allocated = type_->allocateBuffers(opened.bufferBytes, seconds);
    inputs_ = type_->channelCount();
    if (!allocated || inputs_ <= 0 || rate_ <= 0) {
        *error = plat::Format("the device opened with %d inputs at %d Hz but its buffers of %d bytes could not be set up",
                              inputs_, rate_, opened.bufferBytes);
        CloseDevice();
        return false;
    }
    // Runs before anything reads the configuration, so channels or an output rate the program sets
    // here shape the recorders made below.
    if (settings.beforeRecorders && !settings.beforeRecorders(inputs_, rate_, error)) {
        CloseDevice();
        return false;
    }

    // One virtual recorder per configured location.
    const int32_t outputRate = config_->outputSamplingRate;
    // Two bytes per output sample; the cast drops a fraction of a byte.
    const int32_t bytesPerBlock = static_cast<int32_t>(outputRate * CVirtualRecorder::kSecondsPerBlock * 2);
    for (int i = 0; i < config_->GetVirtualRecorderConfigurationCount(); ++i) {
        CRecorderConfig* recorderConfig = config_->GetVirtualRecorderConfiguration(i);
        // Channels go from the end: with four configured and two inputs, index 3 is removed, then
        // index 2. The test is on the number of channels, not on which inputs they map.
        while (recorderConfig->GetChannelCount() > inputs_)
            recorderConfig->RemoveChannel(recorderConfig->GetChannelCount() - 1);
        // The last argument is the bytes in a millisecond of output, with the division done in
        // whole numbers: 16000 Hz gives 16 * 2 = 32, and 22050 Hz gives 22 * 2 = 44.
        auto recorder = std::make_unique<CVirtualRecorder>(owner_, settings.recordingsRoot, settings.prefix,
                                                           recorderConfig, bytesPerBlock, outputRate,
                                                           CVirtualRecorder::kEncoderBlockBytes, outputRate / 1000 * 2);
        recorder->SetClock(clock_);
        recorder->SetVideoDisplay(settings.videoDisplay);
        recorder->OnCreate();
        recorders_.push_back(std::move(recorder));
    }
    path_.SetClock(clock_);
    if (!path_.Initialize(rate_, inputs_, outputRate, config_, logger)) {
        *error = plat::Format("the rate conversion %d -> %d Hz could not be set up", rate_, outputRate);
        CloseDevice();
        return false;
    }
    for (auto& recorder : recorders_) path_.AddRecorder(recorder.get());
    path_.SetCaptureTap(settings.audioTap, settings.audioTapUser);
    // The callback is registered after the path has its rates, recorders and tap, so the first
    // block delivered finds all of them in place.
    type_->setCallback(&RecorderAudioPath::OnCapturedAudio, &path_, logger);
    if (type_->setGapCallback) type_->setGapCallback(&RecorderAudioPath::OnCaptureGap, &path_);
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        // Published only when the open can no longer fail, so status calls from other threads
        // never see a half-built set.
        for (auto& recorder : recorders_) statusRecorders_.push_back(recorder.get());
    }
    // A folder that cannot be written is told at once; the device stays
    // open (the meters go on) and Start checks again.
    std::string folderError;
    // The check stands first in the condition because it also stores the reason for GetStatus,
    // which must happen without a logger too.
    if (!CheckFolder(&folderError) && logger) logger->LogError("ERROR: " + folderError);
    SetState(State::Open);
    return true;
}

bool RecordingSession::CheckRecordingsFolder(const std::string& folder, std::string* error) {
    std::error_code made;
    // The error code form does not throw. Its result is not judged here: the probe below decides,
    // and this reason is kept for the message.
    std::filesystem::create_directories(folder, made);
    // A probe of our own name: created exclusively, never someone's file.
    const std::string probe = (folder.empty() || folder.back() == '/' ? folder : folder + "/") +
                              ".tamberlo-write-check-" + std::to_string(getpid());
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        // The creation's own reason says more than the probe's ENOENT.
        const int err = made ? made.value() : errno;
        if (error) *error = "the recordings folder " + folder + " cannot be written: " + std::strerror(err);
        return false;
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

// The disk is touched before the lock is taken, so a slow folder does not hold up GetStatus. A
// success clears an earlier reason.
bool RecordingSession::CheckFolder(std::string* error) {
    std::string reason;
    // Without a folder the recorders write where they were started.
    const bool ok = recordingsRoot_.empty() || CheckRecordingsFolder(recordingsRoot_, &reason);
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        folderError_ = ok ? std::string() : reason;
    }
    if (!ok && error) *error = reason;
    return ok;
}

bool RecordingSession::Start(std::string* error) {
    std::string ignored;
    if (!error) error = &ignored;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        // Only Open will do: a stopped session cannot be started again.
        if (state_ != State::Open) {
            *error = "the session is not open";
            return false;
        }
    }
    if (!CheckFolder(error)) return false;
    // The device starts before the recorders, so if it fails no recording has begun and the
    // session stays Open.
    if (!type_->start()) {
        *error = "the " + std::string(type_->name) + " device did not start";
        return false;
    }
    for (auto& recorder : recorders_) recorder->StartRecording();
    SetState(State::Recording);
    return true;
}

void RecordingSession::RequestOpen(const RecordingSessionSettings& settings, plat::msg::TargetId notify, uint32_t id) {
    // The settings are copied into the job, but the clock, tap and display they point to are not;
    // those must still exist when it runs. The message is posted on failure too, and its text is
    // empty on success.
    Post([this, settings, notify, id] {
        auto error = std::make_unique<std::string>();
        const bool ok = Open(settings, error.get());
        plat::msg::PostMessage(notify, id, ok ? 1 : 0, 0, plat::msg::Payload::Of(std::move(error)));
    });
}

void RecordingSession::RequestStart(plat::msg::TargetId notify, uint32_t id) {
    Post([this, notify, id] {
        auto error = std::make_unique<std::string>();
        const bool ok = Start(error.get());
        plat::msg::PostMessage(notify, id, ok ? 1 : 0, 0, plat::msg::Payload::Of(std::move(error)));
    });
}

bool RecordingSession::RequestStop(plat::msg::TargetId notify, uint32_t id) {
    double instant = 0.0;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (state_ != State::Recording) return false;
        // Checked and changed under one lock, so of two simultaneous requests one gets the stop
        // and the other gets false.
        state_ = State::Stopping;
        // The recording ends at the moment it was asked to, however long the
        // files take to close.
        instant = clock_->WallSeconds();
    }
    stateChanged_.notify_all();
    // Every recording ends at the instant now, not when the engine thread
    // gets to it: blocks captured meanwhile must not extend any of them.
    // This takes only the recorders' state locks, never a disk.
    for (auto& recorder : recorders_) recorder->BeginStopAt(instant);
    Post([this, notify, id, instant] {
        auto report = std::make_unique<RecordingSessionStopReport>();
        report->stopInstant = instant;
        report->deviceClosed = FinishStop();
        const bool closed = report->deviceClosed;
        // The state changes before the message goes out, so whoever receives it already reads
        // Stopped from GetStatus.
        SetState(State::Stopped);
        plat::msg::PostMessage(notify, id, closed ? 1 : 0, 0, plat::msg::Payload::Of(std::move(report)));
    });
    return true;
}

bool RecordingSession::StopAt(double stopInstant) {
    // Every recording ends at the instant before any of them drains: a
    // recorder still recording while another waits would write past it.
    for (auto& recorder : recorders_) recorder->BeginStopAt(stopInstant);
    return FinishStop();
}

// Expects BeginStopAt to have been called on every recorder. They finish while the device is still
// open, then it closes, and only then does SystemStop end them, so no device feeds a recorder that
// has been shut down.
bool RecordingSession::FinishStop() {
    for (auto& recorder : recorders_) recorder->FinishStop();
    CloseDevice();
    for (auto& recorder : recorders_) recorder->SystemStop();
    return !deviceOpen_;
}

bool RecordingSession::WaitUntilStopped(int timeoutMs) {
    std::unique_lock<std::mutex> lock(stateMutex_);
    // Holds whenever no stop is under way, so a call during a recording returns true at once. A
    // timeout of 0 only tests.
    const auto done = [&] { return state_ != State::Stopping; };
    if (timeoutMs < 0) {
        stateChanged_.wait(lock, done);
        return true;
    }
    return stateChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
}

RecordingSessionStatus RecordingSession::GetStatus() {
    RecordingSessionStatus status;
    std::lock_guard<std::mutex> lock(stateMutex_);
    status.state = state_;
    // Open writes the description, inputs and rate without this lock and then sets the state under
    // it. Returning early while Closed keeps this thread from reading them half written.
    if (state_ == State::Closed) return status;
    status.device = description_;
    status.inputs = inputs_;
    status.rate = rate_;
    status.blocksHandedOut = path_.GetBlocksHandedOut();
    status.captureLagSeconds = path_.GetCaptureLagSeconds();
    status.captureFallingBehind = path_.IsCaptureFallingBehind();
    status.recordingsFolderError = folderError_;
    // The lock is held through the loop, so the destructor cannot free a recorder while it is
    // being read.
    for (CVirtualRecorder* recorder : statusRecorders_) {
        RecordingSessionStatus::Recorder r;
        CRecorderStatus recorderStatus;
        recorder->GetStatus(&recorderStatus);
        r.location = recorder->GetLocation();
        r.channels = recorder->GetVirtualChannelCount();
        r.recording = recorder->IsRecording();
        r.status = recorderStatus.status;
        r.video = recorder->GetVideoState();
        const VirtualRecorderVideoPath::FrameRateShortfall slowest = recorder->GetVideoShortfall();
        r.videoFramesHeld = slowest.held;
        r.videoFramesAsked = slowest.asked;
        r.encoderBacklogSeconds = recorder->GetBacklogSeconds();
        r.encoderFallingBehind = recorder->IsFallingBehind();
        r.gaps = recorder->GetGaps();
        r.writtenEnd = recorder->GetWrittenEnd();
        // An ongoing gap counts with its length so far; gaps of 3 s and 1.5 s give 4.5. The sum
        // comes before the record is moved into the list.
        for (const auto& gap : r.gaps) r.gapSeconds += gap.Length();
        status.recorders.push_back(std::move(r));
    }
    return status;
}

std::vector<double> RecordingSession::GetRecorderLevels(int32_t r) {
    std::vector<double> levels;
    std::lock_guard<std::mutex> lock(stateMutex_);
    if (r < 0 || r >= static_cast<int32_t>(statusRecorders_.size())) return levels;
    const CVirtualRecorder* recorder = statusRecorders_[static_cast<size_t>(r)];
    // The mix is the last of the recorder's channels.
    const int32_t configured = std::max(0, recorder->GetVirtualChannelCount() - 1);
    levels.reserve(static_cast<size_t>(configured));
    for (int32_t p = 0; p < configured; ++p) levels.push_back(recorder->GetChannelLevel(p));
    return levels;
}

bool RecordingSession::GetRecorderStatus(int32_t r, CRecorderStatus* out) {
    std::lock_guard<std::mutex> lock(stateMutex_);
    if (!out || r < 0 || r >= static_cast<int32_t>(statusRecorders_.size())) return false;
    statusRecorders_[static_cast<size_t>(r)]->GetStatus(out);
    return true;
}

// Reads the owning list without a lock, unlike the status calls. The pointer stays the session's
// and ends with it.
CVirtualRecorder* RecordingSession::GetRecorder(int32_t i) {
    if (i < 0 || i >= GetRecorderCount()) return nullptr;
    return recorders_[static_cast<size_t>(i)].get();
}
