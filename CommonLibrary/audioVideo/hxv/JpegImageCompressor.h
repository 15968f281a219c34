#pragma once
#include <cstdint>
#include <string>

#include "CommonLibrary/audioVideo/RgbImage.h"
#include "CommonLibrary/audioVideo/hxv/ImageCompressor.h"

// JPEG over TurboJPEG. compress takes an RgbImage, whose pixels it reads in
// the image's own channel order; decompress a JPEG CompressedImage into an
// RgbImage whose pixels are blue, green, red when flags has kFlagBgr set
// (the video files' order), else red, green, blue, as the image then says.
// The TurboJPEG instances are made on first use. One thread at a time.
class JpegImageCompressor : public ImageCompressor {
public:
    static constexpr int kFlagBgr = 1;
    static constexpr int kFlagBottomUp = 2;
    // Decoded pictures larger than this are refused (a JPEG header is
    // outside input).
    static constexpr uint64_t kMaximumDecodedBytes = 256ull * 1024 * 1024;

    // subsamplingIndex 0..3: 4:4:4, 4:2:2, 4:2:0, grey; quality 1..100.
    JpegImageCompressor(int quality, int subsamplingIndex, int flags);
    ~JpegImageCompressor() override;

    bool compress(Image* source, Image** result, std::string* errorText) override;
    bool decompress(Image* source, Image** result, std::string* errorText) override;

private:
    RgbImage::ChannelOrder channelOrder() const;
    int turboFlags() const;

    void* compressHandle = nullptr;
    void* decompressHandle = nullptr;
    int subsampling;
    int quality;
    int flags;
};
