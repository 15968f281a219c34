// The camera module's entry: the backend video.h loads.
#include "platform/video/backend/gst_internal.h"

namespace plat::video {
namespace {

class ModuleVideoBackend final : public VideoBackend {
public:
    // Forwards to the free function and keeps nothing between calls, which is what lets this
    // method be const.
    bool ListDevices(std::vector<Device>* out, std::string* why,
                     std::vector<std::string>* diagnostics) const override {
        return ListGstDevices(out, why, diagnostics);
    }
    std::unique_ptr<CaptureBackend> NewCapture() const override { return std::make_unique<GstCapture>(); }
};

}  // namespace
}  // namespace plat::video

extern "C" __attribute__((visibility("default"))) const plat::video::VideoBackend* tamberlo_video_backend_1() {
    // The backend holds no state, so one static object serves every caller. It lives until the
    // process ends, and callers borrow the pointer without deleting it.
    static const plat::video::ModuleVideoBackend backend;
    return &backend;
}
