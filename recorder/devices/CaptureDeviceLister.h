#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>
#include <deque>
#include <string>
#include <vector>

#include "platform/messages/message_target.h"
#include "platform/sync/thread.h"
#include "platform/video/video.h"

class PackableObjectCollection;
class chxVideoDeviceInfo;

// The kind under which the lister lists cameras.
inline constexpr const char kVideoDeviceKind[] = "Video";

// The devices one capture device kind offers: the device names and, for a
// kind that records a second endpoint, the loopback names; for the kind
// "Video", the cameras with their formats. listed is false (and error says
// why) when the kind's devices could not be asked.
struct CaptureDeviceList {
    std::string kind;
    std::vector<std::string> devices;
    std::vector<std::string> loopbacks;
    std::vector<plat::video::Device> cameras;
    bool listed = true;
    std::string error;
};

// Asks for device lists on a thread of its own, so that the window never
// waits on a driver list or the sound server. Each answer is posted to the
// asking target as a message whose payload is a CaptureDeviceList; a target
// gone by then drops it. Requests are answered in the order made; one that
// is already waiting is not queued twice. The destructor drops the waiting
// requests, waits for a listing in progress (bounded by the listing
// function) and joins the thread.
class CaptureDeviceLister {
public:
    using ListFunction = std::function<CaptureDeviceList(const std::string& kind)>;

    explicit CaptureDeviceLister(ListFunction list);
    ~CaptureDeviceLister();
    CaptureDeviceLister(const CaptureDeviceLister&) = delete;
    CaptureDeviceLister& operator=(const CaptureDeviceLister&) = delete;

    // False when the thread could not be started (nothing will be posted).
    bool Request(const std::string& kind, plat::msg::TargetId target, uint32_t message);

    // The lists of this system: the installed ASIO drivers; the sound
    // server's inputs and, as loopbacks, its outputs (timeoutMs bounds the
    // server's answer); the cameras; nothing for the other kinds.
    static CaptureDeviceList ListSystemDevices(const std::string& kind, int timeoutMs = 2000);

private:
    struct Pending {
        std::string kind;
        plat::msg::TargetId target;
        uint32_t message;
        bool operator==(const Pending&) const = default;
    };
    void Run();

    ListFunction list_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Pending> pending_;
    bool stop_ = false;
    plat::Thread thread_;
};

// The lists by themselves, on the caller's thread.
//
// The installed ASIO drivers' names, in the driver list's order (the
// registry store's); false when there is none.
bool GetAsioDriverNames(std::vector<std::string>* names);
// Appends the sound server's inputs that record directly (capture) or its
// outputs, whose monitors record what they play (!capture), by the names
// users see and the recorder opens ("Unknown (<server name>)" for one
// without a description). A failure is reported as a diagnostic line of the
// process log (never the terminal) with the server library's error code in
// hex ("Unable to instantiate device enumerator: <code>" when the server
// cannot be reached, "Unable to retrieve device collection: <code>" when it
// does not list its devices) and gives false.
bool EnumerateWasapiCaptureDevices(std::vector<std::string>* names, bool capture, int timeoutMs = 2000);
// Appends one record per camera (the friendly name as its description).
bool EnumerateVideoCaptureDevices(PackableObjectCollection* devices);
// Adds the formats of the camera the record names ("name" or "name:N") out
// of cameras, as 40-byte headers; nothing when there is no such camera.
void EnumerateVideoCaptureFormats(const std::vector<plat::video::Device>& cameras, chxVideoDeviceInfo* device);
