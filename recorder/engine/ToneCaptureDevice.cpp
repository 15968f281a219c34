/*
 * Generates sine samples on a capture thread and delivers them block by block through
 * PlaceSamples, each block with a time computed from its sample number. OpenDeviceByName checks
 * and stores the settings, Start allocates the blocks and launches Run, and Stop ends it. Run
 * either paces itself on the clock, skipping blocks that the buffer could no longer hold, or goes
 * at full speed. The flags and counters are atomic because other threads read them, while
 * finished_ is guarded by runMutex_ for WaitUntilFinished.
 */
#include "recorder/engine/ToneCaptureDevice.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cmath>
#include <numbers>

#include "platform/fmt/c_format.h"

ToneCaptureDevice::ToneCaptureDevice() : CaptureDevice("ToneCaptureDevice") {}

// The thread works on this object's members, so it has to be joined before they are destroyed.
ToneCaptureDevice::~ToneCaptureDevice() { Stop(); }

bool ToneCaptureDevice::OpenDeviceByName(const std::string& name, const ToneSettings& settings,
                                         int32_t* samplingRate, int32_t* bufferBytesPerChannel,
                                         std::string* status) {
    plat::MutexLock guard(DeviceLock());
    std::string text;
    ToneCaptureDevice* device = CreateForOpen("ToneCaptureDevice", &text);
    bool ok = false;
    if (device) {
        ok = device->_initialize(name, settings);
        device->SetOpen(ok);
        text += ok ? "~_initialize() successful." : "~ERROR: _initialize() Failed!";
        if (ok) {
            if (samplingRate) *samplingRate = device->settings_.sampleRate;
            if (bufferBytesPerChannel) *bufferBytesPerChannel = device->samplesPerBlock_ * 2;
        }
    }
    if (status) *status = text;
    return ok;
}

bool ToneCaptureDevice::WaitUntilFinished(int timeoutMs) {
    ToneCaptureDevice* device = nullptr;
    {
        plat::MutexLock guard(DeviceLock());
        device = InstanceLocked();
    }
    if (!device) return false;
    // The device lock is released by now, so a long wait does not hold up other calls that need
    // it. The result is false on timeout, as when no run was started, and true after a stopped run
    // too, since Run sets finished_ however it ends.
    std::unique_lock<std::mutex> lock(device->runMutex_);
    return device->finishedChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return device->finished_; });
}

// Includes the overwritten blocks. Start resets neither counter, so both add up over successive
// runs of one instance.
uint64_t ToneCaptureDevice::GetBlockCount() {
    plat::MutexLock guard(DeviceLock());
    ToneCaptureDevice* device = InstanceLocked();
    return device ? device->blocks_made_.load() : 0;
}

uint64_t ToneCaptureDevice::GetOverrunCount() {
    plat::MutexLock guard(DeviceLock());
    ToneCaptureDevice* device = InstanceLocked();
    return device ? device->overruns_.load() : 0;
}

bool ToneCaptureDevice::_initialize(const std::string& name, const ToneSettings& settings) {
    plat::MutexLock guard(DeviceLock());
    BeginInitialize(name);
    // The capture thread reads settings_ and samplesPerBlock_ without a lock, so they may not
    // change during a run.
    if (running_.load()) {
        ErrorLog("ToneCaptureDevice::_initialize(), the device is capturing", LogTypeError);
        return false;
    }
    // One buffer block is refused because Run would lose every block before the last: when block 0
    // ends, one block is captured and the oldest kept is already block 1. The negated speed test
    // also refuses NaN.
    if (settings.channelCount <= 0 || settings.channelCount > 64 || settings.sampleRate < 1000 ||
        settings.sampleRate > 384000 || settings.samplesPerBlock < 0 || settings.amplitude < 0.0 ||
        settings.amplitude > 1.0 || !(settings.speed > 0.0) || settings.bufferBlocks == 1 ||
        settings.bufferBlocks < 0) {
        ErrorLog("ToneCaptureDevice::_initialize(), unusable settings", LogTypeError);
        return false;
    }
    settings_ = settings;
    samplesPerBlock_ = settings.samplesPerBlock > 0 ? settings.samplesPerBlock : settings.sampleRate / 100;
    // One second of blocks, rounded up: 48000 Hz with 480 samples gives 100. Blocks longer than a
    // second still get the minimum of 2.
    if (settings_.bufferBlocks == 0)
        settings_.bufferBlocks = std::max<int32_t>(2, (settings_.sampleRate + samplesPerBlock_ - 1) / samplesPerBlock_);
    // Blocks carry their own times: only a block that was overwritten
    // leaves a hole.
    SetTimelineRate(settings_.sampleRate, 0.1);
    ErrorLog(plat::Format(" * ToneCaptureDevice::_initialize(), %d channels at %d Hz, %d samples per block, %s, "
                          "a buffer of %d blocks",
                          settings_.channelCount, settings_.sampleRate, samplesPerBlock_,
                          settings_.realTime ? "real time" : "fast", settings_.bufferBlocks));
    return true;
}

int32_t ToneCaptureDevice::InputChannelCount() { return settings_.channelCount; }

int16_t ToneCaptureDevice::SampleAt(const ToneSettings& settings, int32_t channel, int64_t n) {
    const double frequency = channel < static_cast<int32_t>(settings.frequencies.size())
                                 ? settings.frequencies[static_cast<size_t>(channel)]
                                 : 440.0 * (channel + 1);
    if (frequency <= 0.0) return 0;
    const double rate = settings.sampleRate;
    // Shifting a 64-bit mask by 64 or more is undefined, so higher channels count as not gated.
    const bool gated = channel < 64 && ((settings.gatedChannels >> channel) & 1u) != 0;
    if (gated && settings.onSeconds > 0.0 && settings.offSeconds > 0.0) {
        const double period = settings.onSeconds + settings.offSeconds;
        // With 1 s on and 2 s off at 48000 Hz, samples 0 to 47999 sound, 48000 to 143999 are
        // silent, and 144000 starts the next period.
        if (std::fmod(static_cast<double>(n) / rate, period) >= settings.onSeconds) return 0;
    }
    // The phase is reduced per period so that long runs keep full precision.
    const double cycles = std::fmod(static_cast<double>(n) * frequency / rate, 1.0);
    return static_cast<int16_t>(std::lround(settings.amplitude * 32767.0 * std::sin(2.0 * std::numbers::pi * cycles)));
}

void ToneCaptureDevice::FillBlock(int64_t firstSample) {
    for (int32_t c = 0; c < settings_.channelCount; ++c) {
        std::vector<int16_t>& block = blocks_[static_cast<size_t>(c)];
        for (int32_t i = 0; i < samplesPerBlock_; ++i) block[static_cast<size_t>(i)] = SampleAt(settings_, c, firstSample + i);
    }
}

bool ToneCaptureDevice::Start() {
    plat::MutexLock guard(DeviceLock());
    if (!IsOpen()) return false;
    if (thread_.Joinable() && !running_.load()) thread_.Join();  // a run that ended at its block limit
    if (running_.load() || thread_.Joinable()) {
        ErrorLog("ToneCaptureDevice::Start(), already capturing", LogTypeError);
        return false;
    }
    blocks_.assign(static_cast<size_t>(settings_.channelCount), std::vector<int16_t>(static_cast<size_t>(samplesPerBlock_)));
    blockPointers_.clear();
    // These pointers stay valid through the run because FillBlock overwrites the samples in place
    // and never resizes a block.
    for (auto& block : blocks_) blockPointers_.push_back(reinterpret_cast<const uint8_t*>(block.data()));
    stop_.Reset();
    ResetTimeline();
    {
        std::lock_guard<std::mutex> lock(runMutex_);
        finished_ = false;
    }
    // Set before the thread starts: Run clears it at its end, and a very short run could otherwise
    // finish first and leave it true.
    running_.store(true);
    if (!thread_.Start("ToneCapture", [this] { Run(); })) {
        running_.store(false);
        ErrorLog("ToneCaptureDevice::Start(), the capture thread did not start", LogTypeError);
        return false;
    }
    return true;
}

bool ToneCaptureDevice::Stop() {
    stop_.Request();
    if (thread_.Joinable()) thread_.Join();
    running_.store(false);
    return true;
}

void ToneCaptureDevice::Run() {
    plat::Clock& clock = GetClock();
    const double blockNs = 1e9 * samplesPerBlock_ / settings_.sampleRate / settings_.speed;
    const double firstTime = settings_.startTime > 0.0 ? settings_.startTime : clock.WallSeconds();
    // Every deadline is counted from this origin rather than from the previous wake-up, so late
    // wake-ups do not add up to drift.
    const int64_t origin = clock.CounterNs();
    const int64_t lastBlock = settings_.blockLimit > 0 ? settings_.blockLimit - 1 : INT64_MAX;
    for (int64_t k = 0; k <= lastBlock;) {
        if (settings_.realTime) {
            // Hand the block over when its last sample has been "captured".
            if (!clock.WaitUntil(origin + static_cast<int64_t>((k + 1) * blockNs), stop_)) break;
            // Blocks captured since the owner last took one went round the
            // buffer: all but the newest the buffer holds were overwritten.
            const int64_t captured = static_cast<int64_t>(static_cast<double>(clock.CounterNs() - origin) / blockNs);
            // With 2 buffer blocks and k = 5, 8 captured blocks make 7 the oldest kept, so 5 and 6
            // are lost; with 6 captured, nothing is. The cap at lastBlock lets a limited run still
            // deliver its final block however late it is.
            const int64_t oldestKept = std::min(captured - (settings_.bufferBlocks - 1), lastBlock);
            if (oldestKept > k) {
                const int64_t lost = oldestKept - k;
                overruns_.fetch_add(static_cast<uint64_t>(lost));
                blocks_made_.fetch_add(static_cast<uint64_t>(lost));
                k = oldestKept;
            }
        } else if (stop_.Requested()) {
            break;
        }
        // Times follow the sample number, not the speed or the wake-up: at 480 samples and 48000
        // Hz, block 2 starts at sample 960, 0.02 s after the first.
        const int64_t firstSample = k * samplesPerBlock_;
        FillBlock(firstSample);
        // A block after overwritten ones leaves their time as a hole, which
        // the timeline fills with silence and reports as an overrun.
        PlaceSamples(blockPointers_.data(), samplesPerBlock_ * 2,
                     firstTime + static_cast<double>(firstSample) / settings_.sampleRate, Delivery::WholeBlocks,
                     CaptureGap::Cause::Overrun);
        blocks_made_.fetch_add(1);
        ++k;
    }
    {
        // Changing the flag under the mutex keeps a waiter from missing the notification between
        // its check and its sleep.
        std::lock_guard<std::mutex> lock(runMutex_);
        finished_ = true;
    }
    running_.store(false);
    finishedChanged_.notify_all();
}
