// Cameras through the camera module, loaded when first listed or opened.
#include "platform/video/video.h"

#include "platform/diag/diagnostics.h"
#include "platform/module/loaded_module.h"
#include "platform/video/video_backend.h"

namespace plat::video {

const VideoBackend* LoadedVideoBackend(std::string* why) {
    return plat::module::LoadedBackend<VideoBackend>(kVideoModule, kVideoBackendEntry, why);
}

bool ListDevices(std::vector<Device>* out, std::string* why) {
    out->clear();
    std::string reason;
    const VideoBackend* video = LoadedVideoBackend(&reason);
    if (video == nullptr) {
        // The reason goes into a local string first because it is reported even when the caller
        // passes a null why.
        plat::diag::Report("Unable to instantiate device enumerator: " + reason);
        if (why != nullptr) *why = reason;
        return false;
    }
    std::vector<std::string> diagnostics;
    const bool listed = video->ListDevices(out, why, &diagnostics);
    // Reported whether or not the listing succeeded, since single problems can occur beside a
    // usable list.
    for (const std::string& line : diagnostics) plat::diag::Report(line);
    return listed;
}

struct Capture::Impl {
    std::unique_ptr<CaptureBackend> backend;  // made at the first Open
};

Capture::Capture() : impl_(std::make_unique<Impl>()) {}

Capture::~Capture() { Stop(); }

bool Capture::Open(const Device& device, const Format& format, FrameCallback onFrame, int timeoutMs,
                   std::string* why) {
    // The backend is kept for later calls to Open. When loading fails it stays empty, so the next
    // Open asks for the module again.
    if (!impl_->backend) {
        const VideoBackend* video = LoadedVideoBackend(why);
        if (video == nullptr) return false;
        impl_->backend = video->NewCapture();
    }
    return impl_->backend->Open(device, format, std::move(onFrame), timeoutMs, why);
}

void Capture::Stop() {
    // Without an earlier Open there is nothing to stop, and the destructor can call this without
    // loading the module.
    if (impl_->backend) impl_->backend->Stop();
}

bool Capture::IsRunning() const { return impl_->backend && impl_->backend->IsRunning(); }

// Before the first successful load this is false and why is left untouched.
bool Capture::HasFailed(std::string* why) const { return impl_->backend && impl_->backend->HasFailed(why); }

}  // namespace plat::video
