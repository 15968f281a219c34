#include "recorder/engine/asio/AsioCaptureDevice.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "platform/fmt/c_format.h"
#include "recorder/engine/asio/AsioDrivers.h"
#include "recorder/engine/asio/AsioHostCalls.h"
#include "recorder/engine/asio/AsioSampleFormat.h"

AsioCaptureDevice::AsioCaptureDevice() : CaptureDevice("AsioCaptureDevice") {}

AsioCaptureDevice::~AsioCaptureDevice() {
    // Stopped outside the device lock, as StopCapture does.
    if (running_.load()) Stop();
    plat::MutexLock guard(DeviceLock());
    ReleaseDriver(false);
}

bool AsioCaptureDevice::OpenDeviceByName(const std::string& driverName, int32_t* samplingRate,
                                         int32_t* bytesPerSample, int32_t* bufferBytesPerChannel,
                                         int32_t* formatCode, int32_t* sampleType, std::string* status,
                                         int32_t mode) {
    plat::MutexLock guard(DeviceLock());
    std::string text;
    AsioCaptureDevice* device = CreateForOpen("AsioCaptureDevice", &text);
    bool ok = false;
    if (device && device->IsOpen()) {
        // An open driver may be capturing for someone: it is closed first, never
        // opened over.
        text += "~ERROR: the device is open; close it before opening a driver again.";
        if (status) *status = text;
        return false;
    }
    if (device) {
        ok = device->_initialize(driverName);
        device->SetOpen(ok);
        if (ok) {
            device->mode_ = mode;
            text += "~_initialize() successful.";
            GetSamplingRate(&device->samplingRate_);
            if (samplingRate) *samplingRate = device->samplingRate_;
            if (bytesPerSample) *bytesPerSample = device->bytesPerDriverSample_;
            if (bufferBytesPerChannel) *bufferBytesPerChannel = device->bufferSize_ * device->bytesPerDriverSample_;
            if (formatCode) *formatCode = device->formatCode_;
            if (sampleType) *sampleType = device->sampleType_;
        } else {
            text += "~ERROR: _initialize() Failed!";
        }
    }
    if (status) *status = text;
    return ok;
}

bool AsioCaptureDevice::_initialize(const std::string& driverName) {
    plat::MutexLock guard(DeviceLock());
    BeginInitialize(driverName);
    if (running_.load()) {
        Report("ERROR: _initialize() - the device is capturing; stop it first.", LogTypeAll);
        return false;
    }
    // A device opened again starts from a driver of its own, and the owner
    // shapes its staging again for the new driver.
    ReleaseDriver(false);
    {
        std::lock_guard<std::mutex> lock(switchMutex_);
        converted_.clear();
        convertedPointers_.clear();
        blockBytes_ = 0;
        startMarker_ = 0;
        samplesCounted_ = 0;
        samplesPerCountedBlock_.store(0);
    }
    driverInfo_ = ASIODriverInfo{};
    driverInfo_.asioVersion = 2;  // the interface version this host speaks
    callbacks_ = ASIOCallbacks{&BufferSwitch, &SampleRateChanged, &AsioMessage, &BufferSwitchTimeInfo};

    std::string loaderLog;
    if (!AsioDrivers::Process().loadDriver(driverName, &loaderLog)) {
        Report(plat::Format("ERROR: pAsioDriver->loadDriver() - Failed! Selected ASIO Device = \"%s\", "
                              "ASIO Error String = '%s'",
                              driverName.c_str(), loaderLog.c_str()),
                 LogTypeAll);
        return false;
    }
    driverLoaded_ = true;
    Report("_initialize() - pAsioDriver->loadDriver() - SUCCESSFUL", 0);

    if (ASIOInit(&driverInfo_) != ASE_OK) {
        Report(plat::Format("ERROR: _initialize() - ASIOInit() Failed! Error Detail : name = %s, errorMessage = %s",
                              driverInfo_.name, driverInfo_.errorMessage),
                 LogTypeAll);
        return false;
    }
    Report(plat::Format("_initialize() - ASIOInit() Call was successful. Driver Details : name = %s, "
                          "asioVersion = %d, driverVersion = %d",
                          driverInfo_.name, driverInfo_.asioVersion, driverInfo_.driverVersion),
             0);

    if (ASIOGetChannels(&inputs_, &outputs_) != ASE_OK) {
        Report("ERROR: _initialize() - ASIOGetChannels() - Failed!", LogTypeAll);
        return false;
    }
    Report(plat::Format("_initialize() - ASIOGetChannels() Call was successful. inputs = %d, outputs = %d", inputs_,
                          outputs_),
             0);
    if (inputs_ <= 0) return false;

    if (ASIOGetBufferSize(&minSize_, &maxSize_, &preferredSize_, &granularity_) != ASE_OK) {
        Report("ERROR: _initialize() - ASIOGetBufferSize() - Failed!", LogTypeAll);
        return false;
    }
    std::printf("  - minBuffer=%d, maxBuffer=%d, prefBuffer=%d, bufferGranularity=%d\n", minSize_, maxSize_,
                preferredSize_, granularity_);
    std::fflush(stdout);
    Report(plat::Format("_initialize() - ASIOGetBufferSize Buffer Size: min=%d, max=%d, pref=%d, granularity=%d",
                          minSize_, maxSize_, preferredSize_, granularity_),
             0);
    if (preferredSize_ <= 0) {
        Report(plat::Format("ERROR: _initialize() - unusable preferred buffer size %d", preferredSize_), LogTypeAll);
        return false;
    }

    bufferInfos_.assign(static_cast<size_t>(inputs_), ASIOBufferInfo{});
    for (int32_t i = 0; i < inputs_; ++i) {
        bufferInfos_[static_cast<size_t>(i)].isInput = ASIOTrue;
        bufferInfos_[static_cast<size_t>(i)].channelNum = i;
    }
    bufferSize_ = preferredSize_;
    // Callbacks may come as soon as the buffers exist.
    streaming_.store(this);
    const ASIOError created = ASIOCreateBuffers(bufferInfos_.data(), inputs_, preferredSize_, &callbacks_);
    if (created != ASE_OK) {
        streaming_.store(nullptr);
        Report(plat::Format("_initialize() - ASIOCreateBuffers() - Failed! Details : %s",
                              AsioResultText(created).c_str()),
                 LogTypeAll);
        return false;
    }
    buffersCreated_ = true;
    Report("_initialize() - ASIOCreateBuffers() - Successful.", 0);

    channelInfos_.assign(static_cast<size_t>(inputs_), ASIOChannelInfo{});
    bool infoRead = true;
    for (int32_t i = 0; i < inputs_ && infoRead; ++i) {
        ASIOChannelInfo& info = channelInfos_[static_cast<size_t>(i)];
        info.channel = bufferInfos_[static_cast<size_t>(i)].channelNum;
        info.isInput = bufferInfos_[static_cast<size_t>(i)].isInput;
        if (ASIOGetChannelInfo(&info) != ASE_OK) {
            Report("ERROR: _initialize() - ASIOChannelInfo - Failed!", LogTypeAll);
            // Channels the driver did not describe are taken as channel 0's type.
            for (int32_t j = i; j < inputs_; ++j) channelInfos_[static_cast<size_t>(j)].type = channelInfos_[0].type;
            if (i == 0) {
                Report("ERROR: _initialize() - the sample type of the inputs is not known.", LogTypeAll);
                return false;
            }
            infoRead = false;
        }
    }

    sampleType_ = channelInfos_[0].type;
    const AsioSampleTypeInfo typeInfo = GetAsioSampleTypeInfo(sampleType_);
    formatCode_ = typeInfo.formatCode;
    bytesPerDriverSample_ = BytesPerSampleOfFormat(formatCode_);
    if (typeInfo.name == nullptr) {
        Report(plat::Format(" - asioBufferSwitchTimeInfoCallback(): Error! Unknown sample size: %d", sampleType_),
                 LogTypeAll);
        return false;
    }
    Report(plat::Format("AudioFormatType - Sample type is %s", typeInfo.name), 0);
    // Each input is converted by its own type; an input whose samples
    // cannot become 16-bit PCM refuses the driver rather than record noise.
    channelTypes_.clear();
    for (const ASIOChannelInfo& info : channelInfos_) {
        const AsioSampleTypeInfo channelType = GetAsioSampleTypeInfo(info.type);
        if (!channelType.convertible) {
            Report(plat::Format("ERROR: _initialize() - input %d has sample type %s (%d), which cannot be "
                                  "converted to 16-bit PCM.",
                                  info.channel, channelType.name ? channelType.name : "unknown", info.type),
                     LogTypeAll);
            return false;
        }
        channelTypes_.push_back(info.type);
    }
    return true;
}

bool AsioCaptureDevice::ReleaseDriver(bool logResult) {
    bool ok = true;
    if (buffersCreated_) {
        // Clearing the record keeps a driver that calls once more from
        // reaching a device that is going away.
        callbacks_ = ASIOCallbacks{};
        const ASIOError disposed = ASIODisposeBuffers();
        ok = disposed == ASE_OK;
        if (logResult) {
            if (ok)
                Report("AsioCaptureDevice::CloseCurrentDevice(). - Call to ASIODisposeBuffers() - Success.", 0);
            else
                Report(plat::Format("ERROR: AsioCaptureDevice::CloseCurrentDevice(). - Call to ASIODisposeBuffers() "
                                      "- ASIO Result = '%s'",
                                      AsioResultText(disposed).c_str()),
                         LogTypeAll);
        }
        buffersCreated_ = false;
    }
    AsioCaptureDevice* self = this;
    streaming_.compare_exchange_strong(self, nullptr);
    if (driverLoaded_) {
        AsioDrivers::Process().removeCurrentDriver();
        driverLoaded_ = false;
    }
    return ok;
}

int32_t AsioCaptureDevice::InputChannelCount() { return inputs_; }

bool AsioCaptureDevice::AllocateBuffers(int32_t bytesPerChannel, double durationSeconds) {
    plat::MutexLock guard(DeviceLock());
    if (!IsOpen() || bufferSize_ <= 0 || inputs_ <= 0) return false;
    if (running_.load()) {
        Report("ERROR: AllocateChannelBuffers() - the device is capturing.", LogTypeAll);
        return false;
    }
    if (bytesPerChannel <= 0 || bytesPerChannel % 2 != 0) {
        Report(plat::Format("ERROR: AllocateChannelBuffers() - a block of %d bytes cannot hold whole 16-bit samples.",
                              bytesPerChannel),
                 LogTypeAll);
        return false;
    }
    const int32_t switchBytes = 2 * bufferSize_;
    const int32_t multiplier = bytesPerChannel / switchBytes;
    // Before a buffer switch less than one block waits; the switch adds 2P.
    const int32_t capacity = bytesPerChannel + switchBytes;
    Report(plat::Format("* _associateCircularQueue, multiplier=%d, bitAdjustedCapavityPerChannelBuffer=%d, "
                          "inputChannelsFromDriver=%d",
                          multiplier, capacity, inputs_),
             LogTypeDiagnostic);
    {
        std::lock_guard<std::mutex> lock(switchMutex_);
        converted_.assign(static_cast<size_t>(inputs_), std::vector<uint8_t>(static_cast<size_t>(switchBytes), 0));
        convertedPointers_.clear();
        for (auto& buffer : converted_) convertedPointers_.push_back(buffer.data());
        blockBytes_ = bytesPerChannel;
    }
    // The driver's buffers come at the pace of its clock; they are dated by
    // their count and kept to the wall clock within a block (at least the
    // recorder's 0.1 s). A driver may hand its buffers over as fast as they
    // are taken (one reading a file-backed PCM): the first is not held back
    // for the wall clock to move, it anchors the stream.
    const double block = samplingRate_ > 0 ? std::max(bytesPerChannel, switchBytes) / 2.0 / samplingRate_ : 0.0;
    SetTimelineRate(samplingRate_, std::max(block, 0.1), CaptureStreamClock::Start::AtFirstArrival);
    return CaptureDevice::AllocateBuffers(bytesPerChannel, durationSeconds);
}

bool AsioCaptureDevice::Start() {
    plat::MutexLock guard(DeviceLock());
    if (!IsOpen()) return false;
    LogDiagnostic(" * StartCapture");
    ResetTimeline();
    stopping_.store(false);
    const ASIOError started = ASIOStart();
    if (started != ASE_OK) {
        LogDiagnostic(plat::Format("Call to ASIOStart() Failed. AsioError = %s", AsioResultText(started).c_str()));
        return false;
    }
    running_.store(true);
    LogDiagnostic(" * StartCapture, Call to ASIOStart() returned Successful.");
    Report(" * StartCapture, Call to ASIOStart() returned Successful.", 0);
    return true;
}

bool AsioCaptureDevice::Stop() {
    // The driver's thread may be inside the data callback, whose owner may
    // call the static operations: the device lock is not held here.
    // Without a driver nothing runs, and there is nothing to stop.
    const bool ok = !driverLoaded_ || ASIOStop() == ASE_OK;
    if (ok) running_.store(false);
    {
        std::lock_guard<std::mutex> lock(switchMutex_);
        startMarker_ = 0;
    }
    if (ok) {
        // A switch the driver began before its stop may still be handing its
        // half over: it is let finish, and no later one hands anything over.
        // A stop from within the data callback runs on the switch's own
        // thread, with nothing beside it.
        stopping_.store(true);
        bool switchesDone = true;
        if (switchThread_.load() != std::this_thread::get_id()) {
            // Bounded: a hung driver must not hang the stop.
            std::unique_lock<std::mutex> lock(inFlightMutex_);
            switchesDone = noSwitchInFlight_.wait_for(lock, std::chrono::seconds(2),
                                                      [this] { return switchesInFlight_.load() == 0; });
        }
        // Buffers held back while their timing was undecided keep their count;
        // beside a switch still running the flush would race it, so they are
        // left unflushed.
        if (switchesDone)
            FlushStreamClock(Delivery::WholeBlocks);
        else
            LogDiagnostic(" * StopCapture: a buffer switch is still running after the stop; the held buffers are not flushed.");
    }
    return ok;
}

bool AsioCaptureDevice::CloseCurrentDevice() {
    if (!StopCapture()) return false;
    bool disposed = false;
    {
        plat::MutexLock guard(DeviceLock());
        AsioCaptureDevice* device = InstanceLocked();
        if (!device) return false;
        device->Report("CloseCurrentDevice()", LogTypeAll);
        disposed = device->ReleaseDriver(true);
        device->SetOpen(false);
        device->driverInfo_ = ASIODriverInfo{};
    }
    // The driver is stopped and released: destroying the instance touches
    // nothing of it.
    if (disposed) CaptureDeviceKind<AsioCaptureDevice>::CloseCurrentDevice();
    return disposed;
}

void AsioCaptureDevice::GetSamplingRate(int32_t* rate) {
    plat::MutexLock guard(DeviceLock());
    if (!InstanceLocked() || rate == nullptr) return;
    ASIOSampleRate value = 0.0;
    if (ASIOGetSampleRate(&value) == ASE_OK) *rate = static_cast<int32_t>(value);
}

void AsioCaptureDevice::GetCurrentSamplingRate(int32_t* rate) {
    plat::MutexLock guard(DeviceLock());
    if (InstanceLocked() && rate != nullptr) *rate = InstanceLocked()->samplingRate_;
}

void AsioCaptureDevice::GetDriverName(std::string* name) {
    plat::MutexLock guard(DeviceLock());
    if (InstanceLocked() && name != nullptr) *name = InstanceLocked()->GetDeviceName();
}

int32_t AsioCaptureDevice::GetReceivedBlockCount() {
    plat::MutexLock guard(DeviceLock());
    return InstanceLocked() ? InstanceLocked()->blocksReceived_.load() : 0;
}

int32_t AsioCaptureDevice::GetSamplesPerReceivedBlock() {
    plat::MutexLock guard(DeviceLock());
    return InstanceLocked() ? InstanceLocked()->samplesPerCountedBlock_.load() : 0;
}

