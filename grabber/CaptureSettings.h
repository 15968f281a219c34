#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/time/system_time.h"
#include "CommonLibrary/frames/BitmapInfoHeader.h"

class GenericCircularQueue;

// What the caller set for one capture (rate, queues, requested format,
// quality) and the formats it can read back. The caller's thread writes the
// rate while frames flow and the streaming thread reads it: the fields the
// frame step reads are atomic.
struct CaptureSettings {
    std::atomic<double> lastTime{0.0};
    std::atomic<double> frameInterval{0.0};
    std::atomic<int32_t> framesPerSecond{0};
    plat::SystemTime streamOpenedTime{};
    // 24-bit RGB description of the requested frame size.
    BITMAPINFO userBitmapInfo{};
    // The format the camera was started in.
    BITMAPINFO grabberBitmapInfo{};
    // The format the caller asked for.
    BITMAPINFO sourceBitmapInfo{};
    std::atomic<uint32_t> encodingQuality{80};
    std::atomic<GenericCircularQueue*> bitmapQueue{nullptr};
    std::atomic<GenericCircularQueue*> jpegQueue{nullptr};
    std::string deviceName;

    // 0 is taken as 1 frame per second; interval = 1 / fps.
    void SetFrameRate(int32_t fps);
    // The source header becomes the requested one; the user header its 24-bit
    // RGB counterpart of the same size. Null: nothing.
    void SetRequestedFormat(const BITMAPINFOHEADER* requested);
    // 1..100 stored (true); 0 and above 100 refused.
    bool SetEncodingQualityByPercentage(uint32_t percent);
};
