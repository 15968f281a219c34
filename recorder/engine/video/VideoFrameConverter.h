#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "CommonLibrary/frames/BitmapInfoHeader.h"

class IAmLoggable;

// Turns camera frames of the configured format into the 32-bit display
// picture (blue, green, red, padding per pixel) and into a JPEG image: MJPG
// frames are located and decoded only for the display (their own JPEG bytes
// are recorded); YUY2, I420 and 24-bit RGB frames are converted and then
// compressed. Owned and used by one video thread.
class VideoFrameConverter {
public:
    explicit VideoFrameConverter(IAmLoggable* log);
    ~VideoFrameConverter();
    VideoFrameConverter(const VideoFrameConverter&) = delete;
    VideoFrameConverter& operator=(const VideoFrameConverter&) = delete;

    // Sizes the pictures for format and logs the input type.
    void InitializeVideoConversion(const BITMAPINFOHEADER& format);

    // Whether a frame of length bytes has the size the format needs (any
    // length fits MJPG; other codes need width x height at their depth).
    bool FrameFits(uint32_t length) const;
    uint32_t ExpectedFrameBytes() const;

    // MJPG: finds the image (FF D8 FF E0 within the first 1000 bytes, else
    // from byte 0), decodes it into the display picture and points jpeg at
    // the image as found.
    bool ProcessCapturedImage_MJPG(const uint8_t* frame, uint32_t length, const uint8_t** jpeg,
                                   uint32_t* jpegLength);
    // Uncompressed codes: the frame into the display picture.
    bool ConvertYUY2(const uint8_t* frame);
    bool ConvertI420(const uint8_t* frame);
    bool ConvertRGB(const uint8_t* frame, uint32_t length);
    // Compresses the display picture (4:4:4) at quality into the JPEG buffer.
    bool CompressDisplayImage(int quality, const uint8_t** jpeg, uint32_t* jpegLength);

    // Rows of width x 3 bytes rounded up to 4, copied last row first into a
    // zero-filled target; false when the target is too small or an argument
    // is zero or missing.
    static bool ConvertRGBToBMPBuffer(const uint8_t* frame, int32_t width, int32_t height, uint8_t* target,
                                      size_t targetSize);
    // The JPEG quality for a configured Quality: 0..9 (an encoder setting,
    // not a percentage) give the default 80; larger values are the quality,
    // at most 100.
    static int JpegQualityFor(int32_t configuredQuality);
    static constexpr int kDefaultJpegQuality = 80;

    const uint8_t* GetDisplayImage() const { return display_.data(); }
    uint32_t GetDisplayImageSize() const { return static_cast<uint32_t>(display_.size()); }
    uint32_t GetCompression() const { return format_.biCompression; }
    int32_t GetWidth() const { return width_; }
    int32_t GetHeight() const { return height_; }

private:
    bool EnsureCompressor();
    void LogError(const char* text);

    IAmLoggable* log_;
    BITMAPINFOHEADER format_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    bool firstFrame_ = true;
    std::vector<uint8_t> input_;
    std::vector<uint8_t> display_;
    std::vector<uint8_t> jpeg_;
    void* compressor_ = nullptr;
    void* decompressor_ = nullptr;
};
