#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CommonLibrary/IAmLoggable.h"
#include "platform/sync/mutex.h"
#include "platform/time/engine_clock.h"
#include "recorder/engine/CQAudioElement.h"
#include "recorder/engine/CaptureGap.h"
#include "recorder/engine/CaptureStreamClock.h"

// The owner's data callback. It runs on the device's capture thread, once per
// completed block, with the device's staging element and the user pointer
// given to SetDataCallback. The element is cleared and refilled as soon as the
// callback returns, so the callback copies what it needs
// (CQAudioElement::CopyFrom) before returning. The device ignores the result.
using CaptureDataCallback = bool (*)(CQAudioElement* element, void* user);

// What every capture device has in common; each device kind derives from it
// and from CaptureDeviceKind<Kind> below, which gives the kind its single
// process-wide instance and the static operations the owner calls.
//
// The block in the staging element at the moment of the callback: one channel
// block per device input in input order, 16-bit signed little-endian mono
// samples at the device's rate, the same filled byte count for every channel
// (never more than the block), the wall-clock time (UTC epoch seconds) of the
// block's first sample, and the duration given to AllocateChannelBuffers.
//
// The device's timeline: from a start on, every block begins where the one
// before it ended, so the blocks laid end to end keep the wall clock. A kind
// places its samples with the time their first was captured (PlaceSamples;
// a kind that only knows when samples arrived dates them through the
// stream clock first, TakeArrivedSamples). Samples placed later than the
// timeline has reached leave a hole, which is filled with silence and
// reported as a gap (CaptureGap); samples placed earlier overlap audio
// already delivered, and the overlap is dropped and counted.
class CaptureDevice : public IAmLoggable {
public:
    explicit CaptureDevice(std::string objectName);
    ~CaptureDevice() override;

    // Instance side of the kind's static operations; the static operations
    // call them with the kind's lock held (Stop excepted, see CloseCurrentDevice).

    // Shapes the staging element: one block of bytesPerChannel bytes per input
    // channel. False for a size that is not above 0 or when out of memory.
    virtual bool AllocateBuffers(int32_t bytesPerChannel, double durationSeconds);
    virtual int32_t InputChannelCount() = 0;
    // Stores the callback and user pointer; a kind that must do more (install
    // its stream handlers) overrides and calls this first.
    virtual void InstallDataCallback(CaptureDataCallback callback, void* user);
    // Where the device reports its gaps (see CaptureGap); before capturing.
    void InstallGapCallback(CaptureGapCallback callback, void* user);
    virtual bool Start() = 0;
    // Stops capturing and joins the capture thread. Never called with the
    // kind's lock held, since the capture thread may need it to finish.
    virtual bool Stop() = 0;
    // For CloseCurrentDevice: stops and releases the device. True when the
    // instance may be destroyed; a kind that could not release its device
    // (the driver kept its buffers) returns false and the instance stays.
    virtual bool Close() { return Stop(); }

    // The clock the device reads arrival times from and paces itself by
    // (the system clock unless set; not owned). Before capturing starts.
    void SetClock(plat::Clock* clock);
    plat::Clock& GetClock() const { return *clock_.load(); }
    // The device clock's wall time, UTC epoch seconds.
    double Now() const { return clock_.load()->WallSeconds(); }

    bool IsOpen() const { return open_.load(); }
    const std::string& GetDeviceName() const { return deviceName_; }
    int32_t GetBytesPerChannel();
    // Blocks handed to the callback since the device was created.
    uint64_t GetDeliveredBlockCount() const { return delivered_.load(); }
    // Gaps reported since the device was created (each counted once,
    // however often it was reported), and samples per input dropped because
    // audio for their time had been delivered already.
    uint64_t GetGapCount() const { return gapCount_.load(); }
    int64_t GetDroppedSamples() const { return droppedSamples_.load(); }

    // The device's own diagnostic lines: passed to the log only once the
    // device was initialised (the error-log switch). Until the device shares
    // its owner's log queue (AdoptLogQueueOf) they are kept, at most
    // kPendingLines, since a kind's open runs before its owner can share.
    void ErrorLog(std::string_view message, int32_t type = LogTypeDiagnostic);
    // Logs into owner's queue from now on, the kept lines first.
    bool AdoptLogQueueOf(IAmLoggable* owner);
    static constexpr size_t kPendingLines = 200;
    // Gap lines logged one by one within a minute; the rest are counted in
    // one line when the minute is over.
    static constexpr int kGapLinesPerMinute = 5;

    // The system's current wall-clock time as UTC epoch seconds.
    static double NowEpochSeconds();

protected:
    // Every kind's _initialize begins with this: the device name becomes the
    // instance description and the error log is switched on.
    void BeginInitialize(const std::string& deviceName);
    void SetOpen(bool open) { open_.store(open); }

    // The timeline's sampling rate, how far the stream clock lets a stream
    // drift from the wall clock (a block, at least the recorder's 0.1 s)
    // before it anchors it again, and how it dates the stream's start (see
    // CaptureStreamClock); set by the kind when it opens.
    void SetTimelineRate(int32_t rate, double toleranceSeconds,
                         CaptureStreamClock::Start start = CaptureStreamClock::Start::Settled);
    // A start begins a new timeline (and a new stream clock): the time
    // between two runs is no gap.
    void ResetTimeline();

    enum class Delivery {
        WholeBlocks,  // the callback gets full blocks; the rest waits
        AsPlaced,     // the callback also gets what was placed at once
    };
    // Capture thread: bytes of every channel (one pointer per input
    // channel), the first captured at firstSampleTime, placed on the
    // timeline (see above); a hole is reported with holeCause. The callback
    // runs outside the staging lock.
    void PlaceSamples(const uint8_t* const* channels, int32_t bytes, double firstSampleTime, Delivery delivery,
                      CaptureGap::Cause holeCause = CaptureGap::Cause::Stalled);
    // Capture thread: bytes of every channel that arrived at now, dated by
    // the device's stream clock (held back while it cannot tell whether
    // they are late or the stream lost time), then placed.
    void TakeArrivedSamples(const uint8_t* const* channels, int32_t bytes, double now, Delivery delivery);
    // Places what the stream clock holds (dated by its count): at a stop.
    void FlushStreamClock(Delivery delivery);
    // Capture thread, when nothing arrived for a while: what the stream
    // clock held back is dated once its lag has stopped shrinking for long
    // enough (the stream lost that time), without waiting for more samples.
    void PollStreamClock(Delivery delivery);
    // Logs and counts a gap and passes it to the owner; gives it an id when
    // it has none (a first report) and returns the id.
    uint64_t ReportGap(CaptureGap gap);
    void AddDroppedSamples(int64_t samples) { droppedSamples_.fetch_add(samples); }
    void NoteReanchor(const char* stream, double shift);

private:
    // Under the staging lock: appends bytes from every channel at offset
    // (silence when channels is null), handing every full block over.
    void AppendLocked(std::unique_lock<plat::Mutex>& lock, const uint8_t* const* channels, int32_t offset,
                      int32_t bytes);
    void DeliverLocked(std::unique_lock<plat::Mutex>& lock);
    double TimelineEndLocked() const { return timelineOrigin_ + static_cast<double>(placedSamples_) / timelineRate_; }
    void LogGapLine(const CaptureGap& gap);

    plat::Mutex staging_mutex_;
    CQAudioElement staging_;
    CaptureDataCallback callback_ = nullptr;
    void* user_ = nullptr;
    std::string deviceName_;
    std::atomic<bool> errorLog_{false};
    std::mutex pendingMutex_;
    bool logShared_ = false;
    std::vector<std::pair<std::string, int32_t>> pendingLines_;
    std::atomic<bool> open_{false};
    std::atomic<uint64_t> delivered_{0};
    std::atomic<plat::Clock*> clock_{&plat::SystemClock()};

    // The timeline, under the staging lock: where it began and the samples
    // placed since (silence included).
    int32_t timelineRate_ = 0;
    double tolerance_ = 0.1;
    CaptureStreamClock::Start clockStart_ = CaptureStreamClock::Start::Settled;
    bool timelineStarted_ = false;
    double timelineOrigin_ = 0.0;
    int64_t placedSamples_ = 0;
    CaptureStreamClock streamClock_;  // the capture thread's
    Delivery clockDelivery_ = Delivery::WholeBlocks;
    CaptureStreamClock::Sink clockSink_;
    std::atomic<int64_t> droppedSamples_{0};

    // Gap reports.
    std::mutex gapMutex_;
    CaptureGapCallback gapCallback_ = nullptr;
    void* gapUser_ = nullptr;
    // The gaps numbered so far: the newest gap's id. Written under
    // gapMutex_, read by GetGapCount without it.
    std::atomic<uint64_t> gapCount_{0};
    double gapWindowStart_ = 0.0;
    int gapLinesInWindow_ = 0;
    uint64_t gapLinesHeld_ = 0;
};

// The single instance of one device kind and the static operations on it.
// A kind is declared as
//   class PipeCaptureDevice : public CaptureDevice, public CaptureDeviceKind<PipeCaptureDevice>
// with a default constructor, its own static OpenDeviceByName (under
// DeviceLock(): _createInstance, then its _initialize, which starts with
// BeginInitialize and ends with SetOpen) and the instance operations above;
// its capture thread places its samples on the timeline (PlaceSamples or
// TakeArrivedSamples). Each kind has its own process-wide lock, constructed with the program's
// static objects (before any operation can run) and recursive: an operation
// that holds it may call another that takes it again. Every operation but the
// creating ones acts on the existing instance and does nothing, giving false,
// 0 or an untouched out-value, when there is none.
template <class Device>
class CaptureDeviceKind {
public:
    static plat::Mutex& DeviceLock() { return lock_; }

    // Creates the instance when none exists; true when it created one.
    static bool _createInstance() {
        plat::MutexLock guard(lock_);
        if (instance_) return false;
        instance_.reset(new (std::nothrow) Device());
        return instance_ != nullptr;
    }
    static bool HasInstance() {
        plat::MutexLock guard(lock_);
        return instance_ != nullptr;
    }
    static bool AllocateChannelBuffers(int32_t bytesPerChannel, double durationSeconds) {
        plat::MutexLock guard(lock_);
        return instance_ && instance_->AllocateBuffers(bytesPerChannel, durationSeconds);
    }
    static int32_t GetInputChannelCount() {
        plat::MutexLock guard(lock_);
        return instance_ ? instance_->InputChannelCount() : 0;
    }
    static void SetDataCallback(CaptureDataCallback callback, void* user) {
        plat::MutexLock guard(lock_);
        if (instance_) instance_->InstallDataCallback(callback, user);
    }
    static void SetGapCallback(CaptureGapCallback callback, void* user) {
        plat::MutexLock guard(lock_);
        if (instance_) instance_->InstallGapCallback(callback, user);
    }
    // The clock the instance reads and paces by (null: the system clock).
    static void SetCaptureClock(plat::Clock* clock) {
        plat::MutexLock guard(lock_);
        if (instance_) instance_->SetClock(clock);
    }
    // Gaps the instance reported (CaptureDevice::GetGapCount); 0 without one.
    static uint64_t GetCaptureGapCount() {
        plat::MutexLock guard(lock_);
        return instance_ ? instance_->GetGapCount() : 0;
    }
    static bool StartCapture() {
        plat::MutexLock guard(lock_);
        return instance_ && instance_->Start();
    }
    // The instance logs into owner's log queue from now on (the process
    // log); the lines of its open, logged before, are passed on first.
    static bool ShareLogQueueOf(IAmLoggable* owner) {
        plat::MutexLock guard(lock_);
        return instance_ && instance_->AdoptLogQueueOf(owner);
    }
    // Stops capturing; the instance stays. The capture thread ends without
    // the kind's lock held; only the owner's thread destroys the instance, so
    // it stays valid meanwhile. False without instance.
    static bool StopCapture() {
        Device* device = nullptr;
        {
            plat::MutexLock guard(lock_);
            device = instance_.get();
        }
        return device && device->Stop();
    }
    static bool IsDriverOpen() {
        plat::MutexLock guard(lock_);
        return instance_ && instance_->IsOpen();
    }
    // Stops capturing and destroys the instance; a later OpenDeviceByName
    // creates a new one. The instance leaves the lock's protection first and
    // is stopped outside it: no lock is held while the capture thread ends.
    // Only the owner's thread opens and closes devices, so nothing creates
    // another instance meanwhile.
    static bool CloseCurrentDevice() {
        std::unique_ptr<Device> device;
        {
            plat::MutexLock guard(lock_);
            device = std::move(instance_);
        }
        if (!device) return false;
        if (!device->Close()) {
            plat::MutexLock guard(lock_);
            if (!instance_) instance_ = std::move(device);
            return false;
        }
        device.reset();
        return true;
    }

protected:
    // Only under DeviceLock().
    static Device* InstanceLocked() { return instance_.get(); }
    // The start of every kind's OpenDeviceByName, under DeviceLock(): creates
    // the instance when none exists and begins the status text. Returns the
    // instance to initialise (the one already there when it existed), or null.
    static Device* CreateForOpen(const char* kindName, std::string* text) {
        *text = "OpenDeviceByName()";
        if (_createInstance())
            *text += "~_createInstance() successful";
        else if (instance_)
            *text += std::string("~ERROR: ") + kindName + " instance cannot be created because it already exists!";
        else
            *text += "~ERROR: Could not create instance.";
        return instance_.get();
    }

private:
    static inline plat::Mutex lock_;
    static inline std::unique_ptr<Device> instance_;
};
