/*
 * Answers device list requests on one worker thread, so the asking thread does not wait for the
 * listing. Request queues a kind with its reply address and wakes Run, which takes the oldest
 * entry, calls the list function and posts the result. The queue and the stop flag are shared
 * under mutex_. ListSystemDevices uses none of that state.
 */
#include "recorder/app/CaptureDeviceLister.h"

#include <algorithm>
#include <memory>

#include "CommonLibrary/serialization/PackableObjectCollection.h"
#include "platform/audio/audio_endpoints.h"
#include "recorder/engine/asio/ASIODeviceInfo.h"

CaptureDeviceLister::CaptureDeviceLister(ListFunction list) : list_(std::move(list)) {}

CaptureDeviceLister::~CaptureDeviceLister() {
    {
        // Setting the flag under the lock means the worker cannot miss it between testing its
        // condition and going to sleep. The lock is released before the join, since Run needs it
        // to see stop_.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        pending_.clear();
    }
    wake_.notify_all();
    thread_.Join();
}

bool CaptureDeviceLister::Request(const std::string& kind, plat::msg::TargetId target, uint32_t message) {
    // The thread starts with the first request, so an unused lister costs none.
    if (!thread_.Joinable() && !thread_.Start("DeviceLister", [this] { Run(); })) return false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const Pending request{kind, target, message};
        // Only waiting entries are compared. A request already taken by Run is no longer in the
        // queue, so asking again during its listing brings a second answer.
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
            if (stop_) return;
            request = pending_.front();
            pending_.pop_front();
        }
        // The list function runs with the mutex released; otherwise a slow driver listing would
        // block Request.
        auto answer = std::make_unique<CaptureDeviceList>(list_(request.kind));
        answer->kind = request.kind;
        plat::msg::PostMessage(request.target, request.message, 0, 0, plat::msg::Payload::Of(std::move(answer)));
    }
}

CaptureDeviceList CaptureDeviceLister::ListSystemDevices(const std::string& kind, int timeoutMs) {
    CaptureDeviceList list;
    list.kind = kind;
    if (kind == "ASIO") {
        PackableObjectCollection drivers;
        list.listed = EnumerateASIODeviceInfo(&drivers);
        for (int i = 0; i < drivers.GetCount(); ++i)
            if (auto* info = dynamic_cast<ASIODeviceInfo*>(drivers.GetAt(i))) list.devices.push_back(info->GetDescription());
        if (!list.listed) list.error = "the installed drivers could not be listed";
    } else if (kind == "WASAPI") {
        std::vector<plat::audio::AudioEndpoint> endpoints;
        plat::audio::AudioDefaults defaults;
        list.listed = plat::audio::ListAudioEndpoints(&endpoints, &defaults, &list.error, timeoutMs);
        for (const auto& endpoint : endpoints) {
            // Inputs record directly; what is played on an output is recorded
            // through its monitor, the loopback.
            if (endpoint.kind == plat::audio::AudioEndpoint::Kind::Output)
                list.loopbacks.push_back(endpoint.description);
            else if (!endpoint.isMonitor)
                list.devices.push_back(endpoint.description);
        }
    }
    // A kind other than the two above arrives here with listed still true and both lists empty,
    // which callers can tell from a failed listing.
    return list;
}
