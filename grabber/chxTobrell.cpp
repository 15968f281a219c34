/*
 * Runs one camera capture on a thread of its own and gives its owner thread-to-thread control over
 * it. Open fills the handler's settings, starts the thread and sleeps on a condition variable
 * until StartCapture reports the outcome, CancelOpen is called or the time limit passes. The three
 * flags behind that wait are guarded by openLock_. The capture itself lives inside the handler's
 * Start, which blocks the thread until Stop signals it or the camera fails. The remaining calls
 * mostly pass through to the handler's settings and frame callback, while device queries by index
 * or name read the list Initialize filled.
 */
#include "grabber/chxTobrell.h"

#include "CommonLibrary/DeviceInfo.h"
#include "CommonLibrary/LogTypes.h"
#include "grabber/cCapHandler.h"
#include "platform/bus/suite_messages.h"
#include "platform/fmt/c_format.h"
#include "platform/messages/message_target.h"
#include "platform/time/clock.h"

namespace {
constexpr int kOpenWaitMs = 10000;

uint32_t GraphNotifyMessage() {
    // The function-local static registers the name on the first call and returns the same id
    // afterwards.
    static const uint32_t id = plat::msg::RegisterMessage("WM_GRAPHNOTIFY");
    return id;
}

// The suite's shared messages are registered as the library loads, so the
// host and the grabber agree on their ids before either posts one.
const bool g_suiteMessagesRegistered = [] {
    for (const char* name : plat::bus::kSuiteMessageNames) plat::msg::RegisterMessage(name);
    return true;
}();
}  // namespace

chxTobrell::chxTobrell(plat::msg::TargetId parent, bool debuggingEnabled)
    : IAmLoggable("chxTobrell"), debuggingEnabled_(debuggingEnabled), parent_(parent),
      handler_(std::make_unique<cCapHandler>()) {
    // Called for its side effect: the id exists before PumpMessages first compares against it.
    GraphNotifyMessage();
    // The handler has no log queue before a capture runs: like the original
    // grabber, this line is dropped.
    handler_->Log("chxTobrell instance created.", LogTypeDiagnostic);
}

chxTobrell::~chxTobrell() {
    if (handler_) handler_->Log("chxTobrell instance destructing", LogTypeDiagnostic);
    // The thread works through handler_ and this object, so it has to be joined before handler_ is
    // released.
    if (captureThread_.Joinable()) Stop();
    captureThread_.Join();
    handler_.reset();
}

int32_t chxTobrell::EnumerateVideoDevices(PackableObjectCollection& devices) {
    if (!handler_) return 0;
    const int32_t status = handler_->EnumerateDevices(devices);
    const int count = devices.GetCount();
    for (int i = 0; i < count; ++i) {
        auto* record = dynamic_cast<chxVideoDeviceInfo*>(devices.GetAt(i));
        // Records of another type give a null cast and are skipped.
        if (record) handler_->AddDeviceFormats(record);
    }
    return status;
}

bool chxTobrell::Open(std::string deviceName, int captureRate, const BITMAPINFOHEADER* requested,
                      GenericCircularQueue* bitmapQueue, GenericCircularQueue* jpegQueue) {
    if (!handler_ || opened_) return false;
    // Set before the cancel check, so an Open that fails at any later point also uses up the
    // object.
    opened_ = true;
    {
        std::lock_guard<std::mutex> guard(openLock_);
        if (openCancelled_) return false;
    }
    CaptureSettings* settings = handler_->GetSettings();
    settings->jpegQueue.store(jpegQueue);
    settings->bitmapQueue.store(bitmapQueue);
    handler_->SetDeviceName(deviceName);
    handler_->Log(plat::Format("chxTobrell::Open, Device '%s' Set", deviceName.c_str()), LogTypeDiagnostic);
    // The rate in force may differ from the one passed: 0 is stored as 1, and 35 becomes 20 at the
    // first frame, while 34 stays.
    SetCaptureFrameRate(captureRate);
    handler_->Log(plat::Format("chxTobrell::Open, Capture Rate = '%d'", captureRate), LogTypeDiagnostic);
    // A null request leaves the source format in the settings unchanged.
    settings->SetRequestedFormat(requested);
    handler_->Log("Starting capture thread", LogTypeDiagnostic);
    settings->deviceName = deviceName;
    // A grabber stopped before it was opened captures all the same; a Stop
    // from now on ends this capture.
    handler_->ClearStop();

    if (!captureThread_.Start("TobrellCapture", [this] { StartCapture(this); })) {
        Log("chxTobrell::Open, the capture thread could not be started", LogTypeError);
        return false;
    }
    // A report made before this lock is taken is not lost, because the wait tests the flags before
    // it sleeps. A camera reporting after 300 ms ends the wait then, not at 10000 ms.
    std::unique_lock<std::mutex> guard(openLock_);
    openKnown_.wait_for(guard, std::chrono::milliseconds(kOpenWaitMs),
                        [&] { return openReported_ || openCancelled_; });
    // A timeout leaves openReported_ false and so returns false, with the thread still running. A
    // cancel wins even over a reported success.
    return openReported_ && openSucceeded_ && !openCancelled_;
}

void chxTobrell::CancelOpen() {
    {
        std::lock_guard<std::mutex> guard(openLock_);
        // Changed under the lock so that it cannot slip between the waiter's test and its sleep,
        // which would lose the wake-up. It is never cleared, so a later Open fails too.
        openCancelled_ = true;
    }
    openKnown_.notify_all();
}

double chxTobrell::GetPerformanceFrequency() const { return static_cast<double>(plat::PerformanceFrequency()); }

void chxTobrell::CopyUserBitmapInfo(BITMAPINFO& out) const {
    if (handler_) out = handler_->GetSettings()->userBitmapInfo;
}
void chxTobrell::CopySourceBitmapInfo(BITMAPINFO& out) const {
    if (handler_) out = handler_->GetSettings()->sourceBitmapInfo;
}
void chxTobrell::CopyGrabberBitmapInfo(BITMAPINFO& out) const {
    if (handler_) out = handler_->GetSettings()->grabberBitmapInfo;
}

void chxTobrell::Stop() {
    SetCaptureFrameRate(0);
    if (!handler_) return;
    // The signal must precede the join, since the thread leaves the handler's Start only on it or
    // on a camera failure. openLock_ is not held here, so the thread can still deliver its open
    // report while being joined.
    handler_->Stop();
    captureThread_.Join();
}

void chxTobrell::SetCaptureFrameRate(int fps) {
    if (handler_) handler_->GetSettings()->SetFrameRate(fps);
}
int chxTobrell::GetCaptureFPS() const { return handler_ ? handler_->GetSettings()->framesPerSecond.load() : 0; }
bool chxTobrell::SetEncodingQualityByPercentage(uint32_t percent) {
    return handler_ && handler_->GetSettings()->SetEncodingQualityByPercentage(percent);
}
uint32_t chxTobrell::GetEncodingQualityByPercentage() const {
    return handler_ ? handler_->GetSettings()->encodingQuality.load() : 0;
}
double chxTobrell::GetLastTime() const { return handler_ ? handler_->GetSettings()->lastTime.load() : 0.0; }
plat::SystemTime* chxTobrell::GetStreamOpenedTime() {
    // Points into the handler's settings, so it is valid only as long as this object lives.
    return handler_ ? &handler_->GetSettings()->streamOpenedTime : nullptr;
}
bool chxTobrell::IsStreaming() const { return handler_ && handler_->GetCallback()->IsStreaming(); }
unsigned int chxTobrell::GetProcessingMS() const { return handler_ ? handler_->GetCallback()->GetProcessingMS() : 0; }
void chxTobrell::ResetQueue() {
    if (handler_) handler_->GetCallback()->ResetQueue();
}

void chxTobrell::Initialize() { EnumerateVideoDevices(devices_); }

int chxTobrell::GetVideoDeviceCount() { return devices_.GetCount(); }

bool chxTobrell::GetVideoDeviceInfo(int index, chxVideoDeviceInfo* out) {
    auto* record = dynamic_cast<chxVideoDeviceInfo*>(devices_.GetAt(index));
    // Here a null out is a failure; the overload by name accepts null and then only tells whether
    // the device exists.
    if (!record || !out) return false;
    out->Copy(*record);
    return true;
}

bool chxTobrell::GetVideoDeviceInfo(std::string name, chxVideoDeviceInfo* out) {
    const int count = devices_.GetCount();
    for (int i = 0; i < count; ++i) {
        auto* record = dynamic_cast<chxVideoDeviceInfo*>(devices_.GetAt(i));
        if (record && record->GetDescription() == name) {
            if (out) out->Copy(*record);
            return true;
        }
    }
    return false;
}

int64_t chxTobrell::OnFrameReady(plat::msg::WParam, plat::msg::LParam) {
    // The incoming parameters are not forwarded; the parent gets zeros.
    plat::msg::PostMessage(parent_, kFrameReadyMessage, 0, 0);
    return 0;
}

int chxTobrell::PumpMessages() {
    return window_.Dispatch([this](plat::msg::Message& m) {
        if (m.id == GraphNotifyMessage()) OnGraphMessage(m.wParam, m.lParam);
        else if (m.id == kFrameReadyMessage) OnFrameReady(m.wParam, m.lParam);
    });
}

unsigned int chxTobrell::StartCapture(void* grabber) {
    auto* self = static_cast<chxTobrell*>(grabber);
    // From here on the handler's lines reach the log.
    self->handler_->ShareLogQueue(self);
    // Blocks for the whole capture, so returning from it ends the thread.
    self->handler_->Start([self](bool opened) {
        std::lock_guard<std::mutex> guard(self->openLock_);
        // Both flags change under one lock, so Open never sees a report without its outcome.
        self->openReported_ = true;
        self->openSucceeded_ = opened;
        self->openKnown_.notify_all();
    });
    return 0;
}
