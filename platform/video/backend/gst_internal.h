#pragma once
// The camera module's own parts, over GStreamer.
#include <gst/gst.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/video/video_backend.h"

namespace plat::video {

struct DeviceSource {
    GstDevice* device = nullptr;  // a reference of our own
    bool testPattern = false;
    ~DeviceSource();
};

// Initialises GStreamer once per process; false (why filled) when it cannot.
bool EnsureGstreamer(std::string* why);

// ListDevices over GStreamer's device monitor, the test pattern last.
bool ListGstDevices(std::vector<Device>* out, std::string* why, std::vector<std::string>* diagnostics);

// One capture pipeline: source, exact caps, appsink.
class GstCapture final : public CaptureBackend {
public:
    GstCapture();
    ~GstCapture() override;  // stops
    bool Open(const Device& device, const Format& format, FrameCallback onFrame, int timeoutMs,
              std::string* why) override;
    void Stop() override;
    bool IsRunning() const override;
    bool HasFailed(std::string* why) const override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace plat::video
