#pragma once
// What the camera module (libtamberlo-video.so, platform/video/backend/)
// does for video.h: every call into GStreamer is made there, so a program
// loads GStreamer when it first lists or opens a camera, not at its start.
// The module and the programs are built together from this header.
#include <memory>
#include <string>
#include <vector>

#include "platform/video/video.h"

namespace plat::video {

// A capture pipeline (what Capture is made of; video.h says what each does).
class CaptureBackend {
public:
    using FrameCallback = Capture::FrameCallback;
    virtual ~CaptureBackend() = default;
    virtual bool Open(const Device& device, const Format& format, FrameCallback onFrame, int timeoutMs,
                      std::string* why) = 0;
    virtual void Stop() = 0;
    virtual bool IsRunning() const = 0;
    virtual bool HasFailed(std::string* why) const = 0;
};

class VideoBackend {
public:
    // ListDevices (video.h); what went wrong is added to diagnostics.
    virtual bool ListDevices(std::vector<Device>* out, std::string* why,
                             std::vector<std::string>* diagnostics) const = 0;
    virtual std::unique_ptr<CaptureBackend> NewCapture() const = 0;

protected:
    ~VideoBackend() = default;
};

// The module's entry: extern "C" const VideoBackend* <kVideoBackendEntry>().
// The name changes whenever this interface does.
inline constexpr char kVideoModule[] = "tamberlo-video";
inline constexpr char kVideoBackendEntry[] = "tamberlo_video_backend_1";

// The camera module's backend, loaded at the first call; nullptr, with why
// saying what failed, when the module cannot be loaded.
const VideoBackend* LoadedVideoBackend(std::string* why);

}  // namespace plat::video
