#include "recorder/engine/virtual/CVirtualRecorder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "CommonLibrary/CRecorderConfig.h"
#include "CommonLibrary/ChxAnnotation.h"
#include "CommonLibrary/ChxVirtualChannel.h"
#include "CommonLibrary/WallClockTime.h"
#include "platform/fmt/c_format.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "recorder/engine/CaptureDevice.h"
#include "recorder/engine/InterruptedCopies.h"

CVirtualRecorder::CVirtualRecorder(IRecorderApplication* owner, std::string root, std::string prefix,
                                   CRecorderConfig* config, int32_t bytesPerBlock, int32_t outputRate,
                                   int32_t encoderBlockBytes, int32_t bitRate)
    : IAmLoggable("CVirtualRecorder"),
      owner_(owner),
      root_(std::move(root)),
      prefix_(std::move(prefix)),
      config_(config),
      bytesPerBlock_(bytesPerBlock),
      outputRate_(outputRate),
      encoderBlockBytes_(encoderBlockBytes),
      bitRate_(bitRate) {
    if (config_) location_ = config_->Location;
    SetInstanceDescription(location_);
    if (owner_ && owner_->GetLogger()) ShareLogQueue(owner_->GetLogger());
    Log(" * VirtualRecorder, construction");
    const bool video = config_ && config_->EnableVideo && config_->EnableVideoRecorder.load();
    Log(plat::Format(" * VirtualRecorder, segments per media file: %d", video ? 300 : 100));
    Log(plat::Format(" * VirtualRecorder, Virtual Recorder location description=%s", location_.c_str()));
    if (!startedEvent_.Create(plat::Format("Recording Started : %s", location_.c_str())))
        LogError("ERROR: VirtualRecorder, named event: " + startedEvent_.LastError());
    if (!stoppedEvent_.Create(plat::Format("Recording Stopped : %s", location_.c_str())))
        LogError("ERROR: VirtualRecorder, named event: " + stoppedEvent_.LastError());
    // The recordings folder itself, not the configured AudioPath: that is
    // where the files go.
    std::strncpy(diskSpace_.folder, root_.c_str(), sizeof(diskSpace_.folder) - 1);
    diskSpace_.channelCount = config_ ? config_->GetChannelCount() : 0;
    status_.status = "Constructed";
}

CVirtualRecorder::~CVirtualRecorder() { SystemStop(); }

void CVirtualRecorder::OnCreate() {
    Log(" * OnCreate");
    if (config_ && config_->EnableVideo) CreateVideoPath();
    SystemStart();
}

void CVirtualRecorder::SystemStart() {
    Log(" * SystemStart()");
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        status_.status = "Initializing Audio Encoding Libraries";
    }
    RecoverInterruptedRecording();
    InitializeVirtualChannels();
    InitVideo();
}

void CVirtualRecorder::RecoverInterruptedRecording() {
    const std::vector<interruptedcopies::Recovered> recovered =
        interruptedcopies::RecoverLeftoverCopies(root_, prefix_);
    double lastEnd = 0.0;
    for (const interruptedcopies::Recovered& r : recovered) {
        lastEnd = std::max(lastEnd, r.endsAt);
        const std::string ends = interruptedcopies::LocalTimeText(r.endsAt);
        if (!r.mp3Path.empty()) {
            LogError(plat::Format("WARNING: a recording was interrupted; its files end at %s. The "
                                  "unfinished copy '%s' is renamed '%s'",
                                  ends.c_str(), r.asrPath.c_str(), r.mp3Path.c_str()));
        } else {
            LogError(plat::Format("ERROR: a recording was interrupted; its files end at %s. The "
                                  "unfinished copy '%s' cannot be renamed: its '.mp3' name is "
                                  "taken",
                                  ends.c_str(), r.asrPath.c_str()));
        }
    }
    // The interrupted recording never wrote its "Recording Stopped": it is
    // written now, at the time its last file ends, marked as written later.
    if (lastEnd > 0.0) {
        Log(plat::Format(" * SystemStart, writing the interrupted recording's \"Recording Stopped\" at %s",
                         interruptedcopies::LocalTimeText(lastEnd).c_str()));
        AddAnnotation("Recording Stopped", lastEnd, true);
    }
}

void CVirtualRecorder::InitializeVirtualChannels() {
    const int32_t configured = config_ ? config_->GetChannelCount() : 0;
    const int32_t quality = config_ ? config_->Quality.load() : 0;
    Log(" * InitializeVirtualChannels");
    Log(plat::Format(
        " * InitializeVirtualChannels, bytes per segment:%d, channel count:%d, encoderQuality:%d, VOX buffer duration:%.3f",
        bytesPerBlock_, configured, quality, config_ ? static_cast<double>(config_->dwDefaultPreRecordDuration) : 0.0));
    if (configured <= 0) {
        Log(plat::Format(" * InitializeVirtualChannels, 0 Virtual Channels defined. Cannot initialize Virtual Recorder: %s",
                         prefix_.c_str()));
        return;
    }
    std::unique_ptr<VirtualRecorder_AudioChannel> mix;
    for (int32_t i = 0; i < configured; ++i) {
        ChxVirtualChannel* record = config_->GetChannel(i);
        if (!record) {
            LogError(plat::Format("***ERROR: InitializeVirtualChannels, No configuration for Virtual Channel at index:%d", i));
            continue;
        }
        Log(plat::Format(" * InitializeVirtualChannels, Virtual Channel index:'%d' description: '%s'", i,
                         record->description.c_str()));
        auto channel = std::make_unique<VirtualRecorder_AudioChannel>(i, record, false);
        if (!mix) {
            // The mix channel writes into folder 000 with the first channel's record.
            mix = std::make_unique<VirtualRecorder_AudioChannel>(configured, record, true);
            mix->ShareLogQueue(this);
            mix->InitializeAudioBuffer(bytesPerBlock_, outputRate_, 16);
        }
        if (channel->ShareLogQueue(this))
            Log(plat::Format(" * InitializeVirtualChannels, Virtual Channel at index:%d, AssociateSharedQueue() successful", i));
        else
            LogError(plat::Format("***ERROR: InitializeVirtualChannels, Virtual Channel at index:%d, AssociateSharedQueue() Failed", i));
        if (channel->InitializeAudioBuffer(bytesPerBlock_, outputRate_, 16))
            Log(plat::Format(" * InitializeVirtualChannels, Virtual Channel index:'%d' InitializeAudioBuffer() successful", i));
        else
            LogError(plat::Format("***ERROR: InitializeVirtualChannels, Virtual Channel index:'%d' InitializeAudioBuffer() Failed", i));
        channels_.push_back(std::move(channel));
    }
    if (!mix) return;
    mixChannel_ = mix.get();
    channels_.push_back(std::move(mix));

    // One meter per channel: the array is as long as the list.
    levels_ = std::make_unique<std::atomic<double>[]>(channels_.size());
    for (size_t p = 0; p < channels_.size(); ++p) levels_[p].store(0.0);
    handOver_.assign(channels_.size(), nullptr);

    encoder_ = std::make_unique<VirtualRecorderEncoder>();
    encoder_->SetInstanceDescription(plat::Format("%s_Encoder", prefix_.c_str()));
    encoder_->ShareLogQueue(this);
    encoderReady_ = encoder_->InitializeEncoders(static_cast<int32_t>(channels_.size()), quality, outputRate_,
                                                 encoderBlockBytes_, kSecondsPerBlock, &CVirtualRecorder::EncodedCallback,
                                                 this, true, 16);
    if (encoderReady_)
        Log(plat::Format(" * InitializeVirtualChannels, Audio Encoder Initialized, queueDepth=%d, secondsPerBuffer=%.3f, seconds in cache=%.3f",
                         20, 0.1, 2.0));
    else
        LogError(plat::Format("***ERROR: InitializeVirtualChannels, Audio Encoder Initialization Failed, queueDepth=%d, secondsPerBuffer=%.3f, seconds in cache=%.3f",
                              20, 0.1, 2.0));
}

void CVirtualRecorder::SystemStop() {
    if (stopped_) return;
    stopped_ = true;
    Log(plat::Format("* Virtual Recorder \"%s\"-SystemStop(), Stopping video capture and audio encoder threads.",
                     location_.c_str()));
    // The recording ends first, so that its last frames still reach the
    // video file; then the camera and the video thread stop.
    StopRecording();
    StopVideo();
    if (encoder_) encoder_->Stop();
    Log(plat::Format("* Virtual Recorder \"%s\"-SystemStop(), Threads have stopped.", location_.c_str()));
}

bool CVirtualRecorder::IsRecording() { return recordingEvent_.IsSet(); }

void CVirtualRecorder::StartRecording() {
    const int32_t driverStatus = owner_ ? owner_->GetDriverStatus() : 0;
    Log(plat::Format(" * CVirtualRecorder::StartRecording(), channel count=%d, Audio Driver status=%d",
                     GetVirtualChannelCount(), driverStatus));
    if (channels_.empty() || stopped_) return;
    std::lock_guard<std::mutex> lock(stateMutex_);
    if (state_ != State::Idle) {
        Log(" * CVirtualRecorder::StartRecording(), System is already recording.");
        return;
    }
    Log(" * CVirtualRecorder::StartRecording(), System is not already recording");
    status_.audioDriverStatus = driverStatus;
    if (driverStatus < 0) {
        Log(" * CVirtualRecorder::StartRecording(), ASIO Driver is not online. Aborting call to 'StartRecording'.");
        return;
    }
    state_ = State::Recording;
    filesOpened_ = false;
    gaps_.clear();
    lossGap_ = -1;
    dropGap_ = -1;
    writtenEnd_ = 0.0;
    flushDone_ = false;
    flushCount_ = 0;
    videoTaking_ = video_ != nullptr;
    recordingStart_ = clock_->WallSeconds();
    firstTakenFrameTime_ = 0.0;
    missingVideo_ = {};
    if (video_) video_->ResetSlowestFile();
    status_.recordingStatus = true;
    status_.status = videoState_.load() == VideoState::Failed
                         ? "Recording audio only: the video capture device failed to open"
                         : "Recording";
    recordingEvent_.Set();
    startedEvent_.Set();
}

bool CVirtualRecorder::TakesBlockLocked(double blockStart) const {
    return state_ == State::Recording || (state_ == State::Stopping && blockStart < stopTime_);
}

void CVirtualRecorder::EncodedCallback(CQAudioElement* encoded, int32_t /*stillQueued*/, void* context) {
    static_cast<CVirtualRecorder*>(context)->ProcessEncodedAudioBuffers(encoded);
}

void CVirtualRecorder::ProcessEncodedAudioBuffers(CQAudioElement* encoded) {
    if (firstEncoded_) {
        firstEncoded_ = false;
        Log(" * ProcessEncodedAudioBuffers");
    }
    if (!encoded) {
        LogError("ERROR: CVirtualRecorder::ProcessEncodedAudioBuffers(), pEncodedBufferArg is invalid!");
        return;
    }
    bool opened = false;
    std::vector<PendingAnnotation> annotations;
    if (encoded->GetChannelCount() >= 1) {
        std::lock_guard<std::mutex> files(filesMutex_);
        bool takes = false;
        bool reopen = false;
        {
            std::lock_guard<std::mutex> lock(stateMutex_);
            const double start = encoded->GetStartTime();
            // The stop's flush may need an element after the one holding the
            // stop instant: it starts at the end of the audio but carries
            // the last frames LAME held back, which belong to the recording.
            const bool flushTail = state_ == State::Stopping && flushDone_ && encoder_ &&
                                   encoder_->GetCurrentElementNumber() <= flushCount_;
            takes = TakesBlockLocked(start) || flushTail;
            opened = takes && !filesOpened_;
            // The first element at or after a resume begins new files; the
            // elements before it (the last padded one included) end the old.
            while (!gapResumes_.empty() && gapResumes_.front().resume <= start + 1e-6) {
                if (takes && filesOpened_) {
                    reopen = true;
                    annotations.push_back({"Recording Stopped", gapResumes_.front().gapStart});
                    annotations.push_back({"Recording Started", start});
                }
                gapResumes_.erase(gapResumes_.begin());
            }
        }
        if (takes) {
            bool written = false;
            WriteEncodedAudioLocked(encoded, &written, reopen, &annotations);
        }
    }
    // The database is written outside the recorder's lock, so that the
    // capture thread never waits for it.
    if (opened) AddAnnotation("Recording Started", encoded->GetStartTime());
    for (const PendingAnnotation& a : annotations) AddAnnotation(a.text, a.time);
    if (owner_) owner_->SetVideoDisplayAudioTime(encoded->GetStartTime());
}

bool CVirtualRecorder::WriteEncodedAudioLocked(CQAudioElement* encoded, bool* written, bool reopen,
                                               std::vector<PendingAnnotation>* annotations) {
    const double start = encoded->GetStartTime();
    bool opening = false;
    {
        // Marked open before the files are: from now on the capture thread
        // queues its voice-activity decisions, applied below once they are.
        std::lock_guard<std::mutex> lock(stateMutex_);
        opening = !filesOpened_;
        filesOpened_ = true;
        if (opening) status_.recordingStartedTime = start;
    }
    if (opening) {
        Log("No file writers are currently open.");
        // The reader dates a file's frames from its name until the first
        // stamp; the first block carries one so that this is a block at most.
        if (encoder_) encoder_->StampCurrentBlock();
        OpenOutputFilesLocked(start);
        Log("Roll to next file flag is 'false', Adding annotation 'Recording Started'");
    }
    bool losing = false;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        losing = lossGap_ >= 0;
    }
    // After a gap a block is the first of a new file: it carries a stamp, so
    // the file is dated from its first block as at a start. While files
    // cannot be written, any block may be.
    if ((reopen || losing) && encoder_) encoder_->StampCurrentBlock();
    if (reopen && !opening) {
        // Audio was dropped before this element: the files end where the
        // audio before the gap ends, and every channel goes on in a new file
        // named by the time it resumed, as after a write that failed.
        for (auto& channel : channels_) channel->ResumeInNewFile(start);
        Log(plat::Format(" * CVirtualRecorder, the recording resumes after dropped audio in new files at %.3f", start));
    }
    if (losing) {
        // The channels lose their files one by one (a file takes what its
        // last disk page still holds) and each tries a new one every few
        // seconds of audio. Once one is due, every channel without a file
        // tries at this block, so that they go on together, in files named
        // by the same time.
        if (std::any_of(channels_.begin(), channels_.end(), [&](auto& c) { return c->NewFileDue(start); }))
            for (auto& channel : channels_) channel->TryNewFileNow();
    }
    ApplyVoiceActivityLocked();
    // Buffer j of the element is the channel at list position j: the blocks
    // were handed to the encoder in list order.
    bool last = false;
    const int32_t count = std::min<int32_t>(encoded->GetChannelCount(), GetVirtualChannelCount());
    for (int32_t j = 0; j < count; ++j) {
        int32_t done = 0;
        const int32_t bytes = encoder_ ? encoder_->GetEncodedBytes(j) : 0;
        channels_[static_cast<size_t>(j)]->ProcessAudioBuffer(encoded->GetChannelBuffer(j), bytes, start, &done);
        last = done > 0;
    }
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        writtenEnd_ = std::max(writtenEnd_, start + encoded->GetDuration());
    }
    TrackLossLocked(start, start + encoded->GetDuration(), annotations);
    if (written) *written = last;
    return last;
}

void CVirtualRecorder::ApplyVoiceActivityLocked() {
    std::vector<VoiceBlock> blocks;
    {
        std::lock_guard<std::mutex> lock(voiceMutex_);
        blocks.swap(voiceBlocks_);
    }
    for (const VoiceBlock& block : blocks) {
        for (size_t p = 0; p < channels_.size() && p < block.levels.size(); ++p) {
            if (channels_[p]->IsMixChannel()) continue;
            channels_[p]->ProcessVoiceActivity(block.levels[p], prefix_, root_, block.start);
        }
    }
}

void CVirtualRecorder::OpenOutputFilesLocked(double startTime) {
    for (auto& channel : channels_) channel->ResetRecordingFile(prefix_, root_, startTime);
}

void CVirtualRecorder::CloseOutputFilesLocked() {
    for (auto& channel : channels_) channel->CloseRecordingFile();
}

void CVirtualRecorder::AddAnnotation(const std::string& text, double time, bool writtenAfterwards) {
    {
        std::lock_guard<std::mutex> lock(annotationMutex_);
        // The key as the annotation computes it: whole seconds and milliseconds.
        const auto keyOf = [](double t) {
            int64_t seconds = 0;
            uint32_t micros = 0;
            WallClockTime::SplitSeconds(t, &seconds, &micros);
            return seconds * 1000 + micros / 1000;
        };
        if (keyOf(time) <= lastAnnotationMs_) time = static_cast<double>(lastAnnotationMs_ + 1) / 1000.0 + 0.0001;
        lastAnnotationMs_ = keyOf(time);
    }
    ChxAnnotation annotation("Recorder", "speaker", "Recorder", text, prefix_, time);
    annotation.writtenAfterwards = writtenAfterwards;
    if (owner_) owner_->ForwardAnnotation(annotation);
    Log(plat::Format("::AddAnnotation(), %s, %.3f", text.c_str(), time));
}

int32_t CVirtualRecorder::GetBytesPerSecondWritten() const {
    const int32_t perChannel = bitRate_ * 1000 / 8;
    // Every channel file, and a copy beside every channel but the mix.
    const int32_t files = channels_.empty() ? 0 : 2 * GetVirtualChannelCount() - 1;
    return perChannel * files;
}

bool CVirtualRecorder::GetRecordingSecondsAvailable() {
    // Measured where the files go; a folder not made yet is on the volume of
    // its nearest existing parent.
    std::string folder = root_;
    while (!folder.empty() && !plat::fs::IsDirectory(folder)) {
        const std::string parent = plat::path::Parent(folder);
        if (parent == folder) break;
        folder = parent;
    }
    DiskSpaceInfo info;
    std::strncpy(info.folder, folder.c_str(), sizeof(info.folder) - 1);
    info.channelCount = 1;
    const bool ok = ::GetDiskSpaceInfo(info, GetBytesPerSecondWritten());
    std::strncpy(info.folder, root_.c_str(), sizeof(info.folder) - 1);
    info.channelCount = GetVirtualChannelCount();
    diskSpace_ = info;
    return ok;
}

int CVirtualRecorder::IncreaseVideoQualityIndex() {
    if (!config_) return 0;
    int32_t q = config_->Quality.load();
    if (q < 100) config_->Quality.store(++q);
    return q;
}

int CVirtualRecorder::DecreaseVideoQualityIndex() {
    if (!config_) return 0;
    int32_t q = config_->Quality.load();
    if (q > 0) config_->Quality.store(--q);
    return q;
}

void CVirtualRecorder::SetVideoRecordingEnabled(bool enabled) {
    if (config_) config_->EnableVideoRecorder.store(enabled);
}

double CVirtualRecorder::GetChannelLevel(int32_t position) const {
    if (!levels_ || position < 0 || position >= GetVirtualChannelCount()) return 0.0;
    return levels_[static_cast<size_t>(position)].load();
}

VirtualRecorder_AudioChannel* CVirtualRecorder::GetChannel(int32_t position) {
    if (position < 0 || position >= GetVirtualChannelCount()) return nullptr;
    return channels_[static_cast<size_t>(position)].get();
}

void CVirtualRecorder::GetStatus(CRecorderStatus* out) {
    if (!out) return;
    std::lock_guard<std::mutex> lock(stateMutex_);
    out->timezoneOffset = status_.timezoneOffset;
    out->sessionStartedTime = status_.sessionStartedTime;
    out->recordingStartedTime = status_.recordingStartedTime;
    out->recorderTime = status_.recorderTime;
    out->recordingStatus = status_.recordingStatus;
    out->diskSpaceRemainingInSeconds = status_.diskSpaceRemainingInSeconds;
    out->audioDriverStatus = status_.audioDriverStatus;
    out->activeChannelCount = status_.activeChannelCount;
    out->status = status_.status;
    out->assignedUser = status_.assignedUser;
}
