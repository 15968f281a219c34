#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat::video {

// Four-character codes in the byte order of a frame-format header (first
// character in the lowest byte). Uncompressed 24-bit RGB has code 0.
constexpr uint32_t FourCC(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
           static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}
constexpr uint32_t kMJPG = FourCC('M', 'J', 'P', 'G');
constexpr uint32_t kYUY2 = FourCC('Y', 'U', 'Y', '2');
constexpr uint32_t kI420 = FourCC('I', '4', '2', '0');
constexpr uint32_t kRGB24 = 0;

// One frame format a camera offers.
struct Format {
    uint32_t fourcc = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t bitCount = 0;  // 24 MJPG and RGB, 16 YUY2, 12 I420
    bool operator==(const Format&) const = default;
};

// Bytes of one uncompressed frame as delivered: YUY2 w*h*2, I420 w*h*3/2
// (even sizes), RGB rows of w*3 rounded up to 4 bytes; 0 for MJPG (any length).
size_t ExpectedFrameBytes(const Format& format);

struct DeviceSource;  // what opening the device needs (private)

struct Device {
    std::string name;  // the friendly name, as the user sees it
    std::vector<Format> formats;
    std::shared_ptr<DeviceSource> source;
};

// The name under which the built-in test pattern is listed. It offers MJPG,
// YUY2, I420 and RGB at 320x240, 640x480 and 1280x720 and delivers 30 frames
// per second, so the capture path runs on a machine without a camera.
extern const char kTestPatternName[];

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
