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
#include "recorder/engine/CQAudioElement.h"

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
    virtual bool Start() = 0;
    // Stops capturing and joins the capture thread. Never called with the
    // kind's lock held, since the capture thread may need it to finish.
    virtual bool Stop() = 0;
    // For CloseCurrentDevice: stops and releases the device. True when the
    // instance may be destroyed; a kind that could not release its device
    // (the driver kept its buffers) returns false and the instance stays.
    virtual bool Close() { return Stop(); }

    bool IsOpen() const { return open_.load(); }
    const std::string& GetDeviceName() const { return deviceName_; }
    int32_t GetBytesPerChannel();
    // Blocks handed to the callback since the device was created.
    uint64_t GetDeliveredBlockCount() const { return delivered_.load(); }

    // The device's own diagnostic lines: passed to the log only once the
    // device was initialised (the error-log switch). Until the device shares
    // its owner's log queue (AdoptLogQueueOf) they are kept, at most
    // kPendingLines, since a kind's open runs before its owner can share.
    void ErrorLog(std::string_view message, int32_t type = LogTypeDiagnostic);
    // Logs into owner's queue from now on, the kept lines first.
    bool AdoptLogQueueOf(IAmLoggable* owner);
    static constexpr size_t kPendingLines = 200;

    // The current wall-clock time as UTC epoch seconds with microseconds.
    static double NowEpochSeconds();

protected:
    // Every kind's _initialize begins with this: the device name becomes the
    // instance description and the error log is switched on.
    void BeginInitialize(const std::string& deviceName);
    void SetOpen(bool open) { open_.store(open); }

    // Capture thread: appends byteCount bytes of every channel (one pointer
    // per input channel) to the staging element. Returns the bytes taken.
    int32_t AppendToStaging(const uint8_t* const* channels, int32_t channelCount, int32_t byteCount,
                            double firstSampleTime);
    // Capture thread: hands the staging element to the callback when one is
    // registered, then clears the element. The callback is called outside
    // the device's lock, so the owner may call the static operations from it.
    // True when a callback ran.
    bool DeliverStagingElement();
    // The staging element is guarded by this lock (the device's critical
    // section); a kind that fills the element itself takes it.
    plat::Mutex& StagingLock() { return staging_mutex_; }
    CQAudioElement& Staging() { return staging_; }

private:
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
};

// The single instance of one device kind and the static operations on it.
// A kind is declared as
//   class PipeCaptureDevice : public CaptureDevice, public CaptureDeviceKind<PipeCaptureDevice>
// with a default constructor, its own static OpenDeviceByName (under
// DeviceLock(): _createInstance, then its _initialize, which starts with
// BeginInitialize and ends with SetOpen) and the instance operations above;
// its capture thread fills the staging element (AppendToStaging) and hands
// it over with DeliverStagingElement. Each kind has its own process-wide lock, constructed with the program's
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
