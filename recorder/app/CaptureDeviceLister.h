#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>
#include <deque>
#include <string>
#include <vector>

#include "platform/messages/message_target.h"
#include "platform/sync/thread.h"

// The devices one capture device kind offers: the device names and, for a
// kind that records a second endpoint, the loopback names. listed is false
// (and error says why) when the kind's devices could not be asked.
struct CaptureDeviceList {
    std::string kind;
    std::vector<std::string> devices;
    std::vector<std::string> loopbacks;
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
    // server's answer); nothing for the other kinds.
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
