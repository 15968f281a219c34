/*
 * Lists capture devices, either directly on the caller's thread or through a worker that posts its
 * answers. Request queues a kind with the target and message to answer to; Run takes one request
 * at a time, calls the listing function and posts the result. The queue and the stop flag are
 * shared under the mutex, and the condition variable wakes the worker when either changes.
 * ListSystemDevices is a listing function for the real system and can be handed to the
 * constructor.
 */
#include "recorder/devices/CaptureDeviceLister.h"

#include <algorithm>
#include <memory>

#include "CommonLibrary/DeviceInfo.h"
#include "CommonLibrary/frames/VideoDeviceNames.h"
#include "CommonLibrary/serialization/PackableObjectCollection.h"
#include "platform/audio/audio_endpoints.h"
#include "platform/diag/diagnostics.h"
#include "platform/fmt/c_format.h"
#include "recorder/engine/asio/ASIODeviceInfo.h"

CaptureDeviceLister::CaptureDeviceLister(ListFunction list) : list_(std::move(list)) {}

CaptureDeviceLister::~CaptureDeviceLister() {
    {
        // The flag is set under the mutex so that the worker cannot miss it between testing its
        // condition and going to sleep. The lock is released before Join, because the worker needs
        // it to wake up and leave.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        pending_.clear();
    }
    wake_.notify_all();
    thread_.Join();
}

bool CaptureDeviceLister::Request(const std::string& kind, plat::msg::TargetId target, uint32_t message) {
    // The first request starts the thread. This check runs outside the mutex, so requests must not
    // be made from several threads at once.
    if (!thread_.Joinable() && !thread_.Start("DeviceLister", [this] { Run(); })) return false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const Pending request{kind, target, message};
        // Duplicates are matched on kind, target and message together, so two targets asking for
        // one kind both get an answer. A request already being listed has left the queue, and
        // asking again then queues a new listing.
        if (std::find(pending_.begin(), pending_.end(), request) == pending_.end()) pending_.push_back(request);
    }
    wake_.notify_all();
    return true;
}

void CaptureDeviceLister::Run() {
    for (;;) {
        Pending request;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stop_ || !pending_.empty(); });
            // Stop is tested before the queue, so waiting requests are not begun. A listing
            // already running still finishes and posts its answer.
            if (stop_) return;
            request = pending_.front();
            pending_.pop_front();
        }
        // The lock is not held here, so Request does not wait for a slow listing.
        auto answer = std::make_unique<CaptureDeviceList>(list_(request.kind));
        // The kind is filled in here, so a listing function may leave it empty.
        answer->kind = request.kind;
        plat::msg::PostMessage(request.target, request.message, 0, 0, plat::msg::Payload::Of(std::move(answer)));
    }
}

namespace {

// The sound server's endpoints in one answer: inputs that record directly,
// and outputs (recorded through their monitors, the loopbacks). A server
// that cannot be reached, or that does not list its devices, is reported
// with the server library's error code.
bool ListSoundServer(std::vector<std::string>* inputs, std::vector<std::string>* outputs, std::string* error,
                     int timeoutMs) {
    std::vector<plat::audio::AudioEndpoint> endpoints;
    plat::audio::AudioDefaults defaults;
    int code = 0;
    bool connected = false;
    // connected tells which stage failed, and so which of the two log lines is written.
    if (!plat::audio::ListAudioEndpoints(&endpoints, &defaults, error, timeoutMs, &code, &connected)) {
        // For the log: the user is told by the list's error, in words.
        plat::diag::Log(plat::Format(connected ? "Unable to retrieve device collection: %x"
                                               : "Unable to instantiate device enumerator: %x",
                                     static_cast<unsigned>(code)));
        return false;
    }
    // A monitor is the recording side of an output, which is already listed as a loopback, so it
    // is left out of the inputs.
    for (const auto& endpoint : endpoints) {
        if (endpoint.kind == plat::audio::AudioEndpoint::Kind::Output)
            outputs->push_back(endpoint.description);
        else if (!endpoint.isMonitor)
            inputs->push_back(endpoint.description);
    }
    return true;
}

}  // namespace

bool GetAsioDriverNames(std::vector<std::string>* names) {
    PackableObjectCollection drivers;
    const bool any = EnumerateASIODeviceInfo(&drivers);
    for (int i = 0; i < drivers.GetCount(); ++i)
        if (auto* info = dynamic_cast<ASIODeviceInfo*>(drivers.GetAt(i))) names->push_back(info->GetDescription());
    return any;
}

// Both directions are listed and one is kept. On failure names is left as it was.
bool EnumerateWasapiCaptureDevices(std::vector<std::string>* names, bool capture, int timeoutMs) {
    std::vector<std::string> inputs, outputs;
    std::string error;
    if (!ListSoundServer(&inputs, &outputs, &error, timeoutMs)) return false;
    const std::vector<std::string>& found = capture ? inputs : outputs;
    names->insert(names->end(), found.begin(), found.end());
    return true;
}

bool EnumerateVideoCaptureDevices(PackableObjectCollection* devices) {
    std::vector<plat::video::Device> cameras;
    std::string why;
    const bool listed = plat::video::ListDevices(&cameras, &why);
    // Cameras found are added even when the listing reports failure; the result only passes that
    // report on.
    for (const plat::video::Device& camera : cameras) {
        auto* record = new chxVideoDeviceInfo();
        record->SetDescription(camera.name);
        devices->Add(record);
    }
    return listed;
}

void EnumerateVideoCaptureFormats(const std::vector<plat::video::Device>& cameras, chxVideoDeviceInfo* device) {
    const plat::video::Device* camera = FindVideoDeviceByName(cameras, device->GetDescription());
    if (!camera) return;
    for (const plat::video::Format& format : camera->formats) device->AddBitmapHeader(HeaderOfFormat(format));
}

// A kind matching no branch, such as "Tone", gives empty lists with listed still true. The timeout
// applies to the sound server alone.
CaptureDeviceList CaptureDeviceLister::ListSystemDevices(const std::string& kind, int timeoutMs) {
    CaptureDeviceList list;
    list.kind = kind;
    if (kind == "ASIO") {
        // No driver installed is an empty list, not a failure.
        GetAsioDriverNames(&list.devices);
    } else if (kind == "WASAPI") {
        list.listed = ListSoundServer(&list.devices, &list.loopbacks, &list.error, timeoutMs);
    } else if (kind == kVideoDeviceKind) {
        list.listed = plat::video::ListDevices(&list.cameras, &list.error);
    }
    return list;
}
