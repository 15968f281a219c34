#include "recorder/engine/capture/StreamingCaptureDevice.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/fmt/c_format.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"

StreamingCaptureDevice::StreamingCaptureDevice() : CaptureDevice("StreamingCaptureDevice") {}

StreamingCaptureDevice::~StreamingCaptureDevice() {
    Stop();
}

bool StreamingCaptureDevice::OpenDeviceByName(void*, const std::string& name, const WaveFormatEx&,
                                              std::string* status) {
    plat::MutexLock guard(DeviceLock());
    std::string text;
    StreamingCaptureDevice* device = CreateForOpen("StreamingCaptureDevice", &text);
    bool ok = false;
    if (device) {
        ok = device->_initialize(name);
        device->SetOpen(ok);
        text += ok ? "~_initialize() successful." : "~ERROR: _initialize() Failed!";
    }
    if (status) *status = text;
    return ok;
}

bool StreamingCaptureDevice::_initialize(const std::string& name) {
    plat::MutexLock guard(DeviceLock());
    BeginInitialize(name);
    // The application sends a block a message at its own pace: the blocks
    // are dated by their count, kept to the wall clock within a block.
    SetTimelineRate(kSamplingRate, 0.1);
    return true;
}

std::string StreamingCaptureDevice::DefaultSocketPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
        return plat::path::Join(plat::path::Join(runtime, "tamberlo"), kPipeName);
    }
    const std::string root = plat::fs::DataRoot();
    if (root.empty()) return "";
    return plat::path::Join(plat::path::Join(root, "run"), kPipeName);
}

void StreamingCaptureDevice::SetSocketPath(const std::string& path) {
    plat::MutexLock guard(DeviceLock());
    auto* device = InstanceLocked();
    if (!device) return;
    const bool relisten = device->listening_.load() && path != device->socketPath_;
    if (relisten) device->StopListening();
    device->socketPath_ = path;
    std::string error;
    if (relisten && !device->ListenLocked(&error))
        device->ErrorLog("ERROR: StreamingCaptureDevice cannot listen: " + error, LogTypeAll);
}

void StreamingCaptureDevice::SetAllowedPeerUid(int64_t uid) {
    plat::MutexLock guard(DeviceLock());
    auto* device = InstanceLocked();
    if (!device) return;
    // The server reads the rule on its own thread: it changes while nothing serves.
    const bool relisten = device->listening_.load() && uid != device->allowedUid_;
    if (relisten) device->StopListening();
    device->allowedUid_ = uid;
    std::string error;
    if (relisten && !device->ListenLocked(&error))
        device->ErrorLog("ERROR: StreamingCaptureDevice cannot listen: " + error, LogTypeAll);
}

bool StreamingCaptureDevice::ListenNow(std::string* error) {
    plat::MutexLock guard(DeviceLock());
    auto* device = InstanceLocked();
    if (!device) {
        if (error) *error = "no streaming device is open";
        return false;
    }
    std::string reason;
    if (device->ListenLocked(&reason)) return true;
    device->ErrorLog("ERROR: StreamingCaptureDevice cannot listen: " + reason, LogTypeAll);
    if (error) *error = reason;
    return false;
}

bool StreamingCaptureDevice::ListenLocked(std::string* error) {
    if (listening_.load()) return true;
    if (thread_.Joinable()) thread_.Join();
    if (socketPath_.empty()) socketPath_ = DefaultSocketPath();
    server_.SetAllowedPeerUid(allowedUid_);
    server_.SetHandlers([this](MessageSocketServer::Event event, const std::string& text) { OnSocketEvent(event, text); },
                        [this](const uint8_t* bytes, int32_t count) { OnMessage(bytes, count); });
    server_.SetIdleHandler([this] { OnIdle(); }, kIdlePollMs);
    if (!server_.Listen(socketPath_, StreamingAudioMessage::kMaxMessageBytes, error)) return false;
    if (!thread_.Start("StreamingCapture", [this] { server_.Serve(); })) {
        server_.Close();
        if (error) *error = "the transport thread did not start";
        std::printf("Unable to create transport thread: %x.", static_cast<unsigned>(errno));
        return false;
    }
    listening_.store(true);
    return true;
}

void StreamingCaptureDevice::StopListening() {
    server_.Stop();
    if (thread_.Joinable()) thread_.Join();
    server_.Close();
    listening_.store(false);
}

void StreamingCaptureDevice::SetDiagnosticWaveDump(bool on, const std::string& folder) {
    plat::MutexLock guard(DeviceLock());
    if (auto* device = InstanceLocked()) {
        device->dumpOn_ = on;
        device->dumpFolder_ = folder;
    }
}

std::string StreamingCaptureDevice::GetSocketPath() {
    plat::MutexLock guard(DeviceLock());
    auto* device = InstanceLocked();
    return device && device->listening_.load() ? device->socketPath_ : std::string();
}

bool StreamingCaptureDevice::IsClientConnected() {
    plat::MutexLock guard(DeviceLock());
    auto* device = InstanceLocked();
    return device && device->server_.ClientConnected();
}

uint64_t StreamingCaptureDevice::GetDroppedMessageCount() {
    plat::MutexLock guard(DeviceLock());
    auto* device = InstanceLocked();
    return device ? device->dropped_.load() : 0;
}

uint64_t StreamingCaptureDevice::GetAcceptedMessageCount() {
    plat::MutexLock guard(DeviceLock());
    auto* device = InstanceLocked();
    return device ? device->accepted_.load() : 0;
}

std::string StreamingCaptureDevice::GetChannelName(const std::string& text) {
    // Only a whole number names a channel: a speaker called by name must keep
    // that name in the record, never become channel 0's.
    int32_t channel = -1;
    if (!plat::ParseInt32(text, &channel) || channel < 0 || channel >= kChannelCount) return text;
    plat::MutexLock guard(DeviceLock());
    auto* device = InstanceLocked();
    if (!device) return text;
    plat::MutexLock names(device->namesMutex_);
    return device->names_[static_cast<size_t>(channel)];
}

bool StreamingCaptureDevice::Start() {
    plat::MutexLock guard(DeviceLock());
    if (running_.load()) {
        ErrorLog("StreamingCaptureDevice::Start(), already capturing", LogTypeError);
        return false;
    }
    ErrorLog(" * StartCapture");
    const int32_t blockBytes = GetBytesPerChannel();
    if (blockBytes <= 0) {
        ErrorLog("ERROR: StreamingCaptureDevice::Start(), no channel buffers allocated", LogTypeAll);
        return false;
    }
    inDropBurst_ = false;
    droppedAtStart_ = dropped_.load();
    std::string error;
    if (!ListenLocked(&error)) {
        ErrorLog("ERROR: StreamingCaptureDevice cannot listen: " + error, LogTypeAll);
        std::printf("Unable to create the meeting audio socket: %s\n", error.c_str());
        return false;
    }
    if (dumpOn_) {
        const std::string folder = dumpFolder_.empty() ? IAmLoggable::DefaultLogFolder() : dumpFolder_;
        const std::string path = plat::path::Join(folder, "somefile.wav");
        if (folder.empty() || !plat::fs::CreateDirectories(folder) ||
            !dump_.Open(MakePcmFormat(kSamplingRate, kChannelCount, 16), path)) {
            ErrorLog("StreamingCaptureDevice: the diagnostic WAV file cannot be opened at " + path, LogTypeError);
        }
    }
    // The transport thread touches the reader only once it sees the start
    // (the store below publishes the size).
    reader_.SetBlockBytes(blockBytes);
    messageChannels_.assign(kChannelCount, std::vector<uint8_t>(static_cast<size_t>(blockBytes), 0));
    messagePointers_.clear();
    for (auto& channel : messageChannels_) messagePointers_.push_back(channel.data());
    ResetTimeline();
    running_.store(true);
    return true;
}

bool StreamingCaptureDevice::Stop() {
    running_.store(false);
    StopListening();
    // Messages held back while their timing was undecided keep their count.
    if (!messagePointers_.empty()) FlushStreamClock(Delivery::AsPlaced);
    dump_.Close();
    if (const uint64_t dropped = dropped_.load(); dropped > droppedAtStart_) {
        ErrorLog(plat::Format("ERROR: StreamingCaptureDevice dropped %llu damaged message(s) in this "
                              "run",
                              static_cast<unsigned long long>(dropped - droppedAtStart_)),
                 LogTypeAll);
    }
    return true;
}

void StreamingCaptureDevice::OnSocketEvent(MessageSocketServer::Event event, const std::string& text) {
    switch (event) {
        case MessageSocketServer::Event::Oversized:
        case MessageSocketServer::Event::Malformed:
            NoteDroppedMessage(text);
            return;
        case MessageSocketServer::Event::Refused:
        case MessageSocketServer::Event::Error:
            ErrorLog("ERROR: StreamingCaptureDevice " + text, LogTypeAll);
            return;
        default:
            ErrorLog(" * StreamingCaptureDevice " + text, LogTypeBasicInfo);
            return;
    }
}

void StreamingCaptureDevice::NoteDroppedMessage(const std::string& reason) {
    dropped_.fetch_add(1);
    // One line per run of bad messages, so a misbehaving client cannot flood the log.
    if (!inDropBurst_) {
        inDropBurst_ = true;
        ErrorLog("ERROR: StreamingCaptureDevice dropped a message (" + reason + ")", LogTypeAll);
    }
}

void StreamingCaptureDevice::OnMessage(const uint8_t* bytes, int32_t count) {
    // Before the capture starts nothing is dated or delivered: audio sent
    // then would be stamped with a later arrival.
    if (!running_.load()) return;
    std::string reason;
    if (!reader_.Read(bytes, count, &reason)) {
        NoteDroppedMessage(reason);
        return;
    }
    if (inDropBurst_) {
        inDropBurst_ = false;
        ErrorLog(plat::Format(" * StreamingCaptureDevice messages accepted again (%llu dropped so far)",
                              static_cast<unsigned long long>(dropped_.load())),
                 LogTypeBasicInfo);
    }
    {
        plat::MutexLock guard(namesMutex_);
        for (int c = 0; c < kChannelCount; ++c) {
            if (reader_.HasChannel(c) && names_[static_cast<size_t>(c)] != reader_.Name(c)) {
                names_[static_cast<size_t>(c)] = reader_.Name(c);
            }
        }
    }
    // Channels the message did not carry, and the ends of shorter buffers,
    // hold silence. A message without samples has nothing to place.
    const int32_t filled = reader_.FilledBytes();
    if (filled <= 0 || messagePointers_.size() != static_cast<size_t>(kChannelCount) ||
        filled > static_cast<int32_t>(messageChannels_[0].size())) {
        accepted_.fetch_add(1);
        return;
    }
    for (int c = 0; c < kChannelCount; ++c) {
        uint8_t* block = messageChannels_[static_cast<size_t>(c)].data();
        const int32_t length = reader_.HasChannel(c) ? std::min(reader_.Length(c), filled) : 0;
        if (length > 0) std::memcpy(block, reader_.Samples(c), static_cast<size_t>(length));
        if (filled > length) std::memset(block + length, 0, static_cast<size_t>(filled - length));
    }
    if (dump_.IsOpen()) DumpBlock(filled);
    // Dated by the stream clock from the message's arrival; a message
    // whose timing is not yet clear waits (at most a block).
    TakeArrivedSamples(messagePointers_.data(), filled, Now(), Delivery::AsPlaced);
    accepted_.fetch_add(1);
}

void StreamingCaptureDevice::OnIdle() {
    // A late message the stream clock held back (it may lead a burst of
    // others) is handed on once no more came for a block's time, not left
    // until the application sends again or the recording stops: a call that
    // ends or a network that stalls right after a late message would keep
    // that audio from the recorders, and from the window's meters, meanwhile.
    if (!running_.load() || messagePointers_.size() != static_cast<size_t>(kChannelCount)) return;
    PollStreamClock(Delivery::AsPlaced);
}

void StreamingCaptureDevice::DumpBlock(int32_t bytes) {
    const int32_t samples = bytes / 2;
    interleaved_.resize(static_cast<size_t>(samples) * kChannelCount * 2);
    for (int32_t i = 0; i < samples; ++i) {
        for (int c = 0; c < kChannelCount; ++c) {
            std::memcpy(&interleaved_[(static_cast<size_t>(i) * kChannelCount + c) * 2],
                        messagePointers_[static_cast<size_t>(c)] + static_cast<size_t>(i) * 2, 2);
        }
    }
    dump_.Write(interleaved_.data(), static_cast<int32_t>(interleaved_.size()));
}
