#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/video/frame_format.h"

namespace plat::video {

// One frame format a camera offers.
struct Format {
    uint32_t fourcc = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t bitCount = 0;  // 24 MJPG and RGB, 16 YUY2, 12 I420
    bool operator==(const Format&) const = default;
};

// Bytes of one uncompressed frame as delivered (FrameBytes); 0 for MJPG.
inline size_t ExpectedFrameBytes(const Format& format) {
    return static_cast<size_t>(FrameBytes(format.fourcc, format.width, format.height, format.bitCount));
}

struct DeviceSource;  // what opening the device needs (private)

struct Device {
    std::string name;  // the friendly name, as the user sees it
    std::vector<Format> formats;
    std::shared_ptr<DeviceSource> source;
};

// The name under which the built-in test pattern is listed. It offers MJPG,
// YUY2, I420 and RGB at 320x240, 640x480 and 1280x720 and delivers 30 frames
// per second, so the capture path runs on a machine without a camera.
inline constexpr char kTestPatternName[] = "Tamberlo Test Pattern";

// The cameras of the machine in the order the system lists them, then the
// test pattern. False (list holding only the test pattern) when the media
// framework cannot be started or cameras cannot be listed; why says so.
bool ListDevices(std::vector<Device>* out, std::string* why);

// One running capture: the camera's frames, in the format asked for, handed
// to a callback on the framework's streaming thread. RGB frames come with
// the last row first, as uncompressed device-independent bitmaps are laid out.
class Capture {
public:
    using FrameCallback = std::function<void(const uint8_t* data, size_t size)>;

    Capture();
    ~Capture();  // stops
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    // Starts the device in exactly this format and waits (at most timeoutMs)
    // for its first frame. True only when that frame came in the format
    // asked for; otherwise the device is stopped again and why says what
    // failed (no such format, device busy or gone, no frame in time).
    bool Open(const Device& device, const Format& format, FrameCallback onFrame, int timeoutMs,
              std::string* why);
    // Stops the device; no callback runs once this returns. Safe to repeat.
    void Stop();
    bool IsRunning() const;
    // True once the device reported an error or its end after Open; the text
    // says what.
    bool HasFailed(std::string* why) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace plat::video
