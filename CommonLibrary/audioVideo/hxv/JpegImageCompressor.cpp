/*
 * Converts between raw RGB pixels and JPEG bytes, with a separate TurboJPEG handle for each
 * direction, made by the first call that needs it and freed by the destructor. Both directions
 * check their input, build the output image in a unique_ptr and release it to the caller once
 * TurboJPEG has succeeded, so an early return frees it. Quality and subsampling shape compress,
 * the channel order flag shapes decompress, and the bottom-up flag shapes both.
 */
#include "CommonLibrary/audioVideo/hxv/JpegImageCompressor.h"

#include <turbojpeg.h>

#include <algorithm>
#include <memory>

#include "CommonLibrary/audioVideo/CompressedImage.h"
#include "CommonLibrary/audioVideo/RgbImage.h"

namespace {
// Indexed by subsamplingIndex, so the order is part of the constructor's contract: 2 picks 4:2:0.
constexpr int kSubsampling[] = {TJSAMP_444, TJSAMP_422, TJSAMP_420, TJSAMP_GRAY};

// The message is kept in the handle, so pass the one whose call failed.
std::string ErrorOf(void* handle) { return tjGetErrorStr2(static_cast<tjhandle>(handle)); }
}  // namespace

// Settings out of range are pulled to the nearest limit, not refused: index 7 becomes 3 (grey) and
// quality 0 becomes 1.
JpegImageCompressor::JpegImageCompressor(int quality, int subsamplingIndex, int flags)
    : ImageCompressor("JPEG"),
      subsampling(kSubsampling[std::clamp(subsamplingIndex, 0, 3)]),
      quality(std::clamp(quality, 1, 100)),
      flags(flags) {}

JpegImageCompressor::~JpegImageCompressor() {
    if (compressHandle) tjDestroy(static_cast<tjhandle>(compressHandle));
    if (decompressHandle) tjDestroy(static_cast<tjhandle>(decompressHandle));
}

namespace {

int PixelFormatOf(RgbImage::ChannelOrder order) {
    return order == RgbImage::ChannelOrder::BlueGreenRed ? TJPF_BGR : TJPF_RGB;
}

}  // namespace

// Used for decoding; compress asks the source image for its order instead.
RgbImage::ChannelOrder JpegImageCompressor::channelOrder() const {
    return (flags & kFlagBgr) ? RgbImage::ChannelOrder::BlueGreenRed : RgbImage::ChannelOrder::RedGreenBlue;
}
int JpegImageCompressor::turboFlags() const { return (flags & kFlagBottomUp) ? TJFLAG_BOTTOMUP : 0; }

bool JpegImageCompressor::compress(Image* source, Image** result, std::string* errorText) {
    std::string ignored;
    std::string& error = errorText ? *errorText : ignored;
    // A failed init leaves the handle null, so the next call tries again.
    if (!compressHandle) compressHandle = tjInitCompress();
    if (!compressHandle) {
        error = "JpegImageCompressor::ctor(): Error! tjInitCompress() returned a null instance.";
        return false;
    }
    if (!source || !result) return false;
    auto* rgb = dynamic_cast<RgbImage*>(source);
    if (source->getFormatName() != "RGB" || !rgb) {
        error = "JPEG compressor can only handle \"RGB\"; the input image was \"" + source->getFormatName() +
                (source->getFormatName() == "RGB" ? "\" but the dynamic_cast still failed." : "\"");
        return false;
    }
    // The size is worked out in 64 bits, since 100000 bytes a row by 50000 rows is 5000000000,
    // more than 32 bits hold.
    if (!rgb->getData() || rgb->getBytesUsed() < uint64_t{rgb->getRowStride()} * rgb->getHeight()) {
        error = "JPEG compressor was given an RGB image without its pixels.";
        return false;
    }
    // The worst-case size for these dimensions, which compressing without reallocation needs.
    // TurboJPEG reports bad arguments as -1, and the image takes its size as 32 bits, hence the
    // two tests below.
    const unsigned long room = tjBufSize(static_cast<int>(rgb->getWidth()), static_cast<int>(rgb->getHeight()), subsampling);
    if (room == static_cast<unsigned long>(-1) || room > UINT32_MAX) {
        error = "Allocation of compression buffer failed.";
        return false;
    }
    auto compressed =
        std::make_unique<CompressedImage>(rgb->getWidth(), rgb->getHeight(), static_cast<uint32_t>(room), "JPEG");
    if (!compressed->allocateBuffer()) {
        error = "Allocation of compression buffer failed.";
        return false;
    }
    unsigned char* out = compressed->getData();
    unsigned long size = room;
    // The buffer is the image's own: TurboJPEG must not reallocate it.
    if (tjCompress2(static_cast<tjhandle>(compressHandle), rgb->getData(), static_cast<int>(rgb->getWidth()),
                    static_cast<int>(rgb->getRowStride()), static_cast<int>(rgb->getHeight()),
                    PixelFormatOf(rgb->getChannelOrder()), &out,
                    &size, subsampling, quality, turboFlags() | TJFLAG_NOREALLOC) != 0) {
        error = "tjCompress() call returned failure. tjGetErrorStr():\"" + ErrorOf(compressHandle) + "\"";
        *result = nullptr;
        return false;
    }
    // TurboJPEG has set size to the real encoded length, usually well below room.
    compressed->setBytesUsed(static_cast<uint32_t>(size));
    *result = compressed.release();
    return true;
}

bool JpegImageCompressor::decompress(Image* source, Image** result, std::string* errorText) {
    std::string ignored;
    std::string& error = errorText ? *errorText : ignored;
    if (!decompressHandle) decompressHandle = tjInitDecompress();
    if (!decompressHandle) {
        error = "JpegImageCompressor::ctor(): Error! tjInitDecompress() returned a null instance.";
        return false;
    }
    if (!source || !result) return false;
    int width = 0, height = 0, sourceSubsampling = 0, colourspace = 0;
    if (!source->getData() ||
        tjDecompressHeader3(static_cast<tjhandle>(decompressHandle), source->getData(), source->getBytesUsed(), &width,
                            &height, &sourceSubsampling, &colourspace) != 0) {
        error = "Parsing JPEG header failed.  tjGetErrorStr():\"" + ErrorOf(decompressHandle) + "\"";
        return false;
    }
    // Checked before allocating, as a small file can claim a huge picture: 10000 by 8000 needs
    // 240000000 bytes and passes, while 10000 by 9000 needs 270000000 and exceeds the limit of
    // 268435456.
    if (width <= 0 || height <= 0 || uint64_t(width) * uint64_t(height) * 3 > kMaximumDecodedBytes) {
        error = "Parsing JPEG header failed.  The picture size is out of range.";
        return false;
    }
    auto rgb = std::make_unique<RgbImage>(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    // The image must carry the same order that tjDecompress2 is given below, or its readers would
    // swap red and blue.
    rgb->setChannelOrder(channelOrder());
    if (!rgb->allocateBuffer()) {
        error = "Failure to allocation image buffer within RgbImage object.";
        return false;
    }
    if (tjDecompress2(static_cast<tjhandle>(decompressHandle), source->getData(), source->getBytesUsed(),
                      rgb->getData(), width, static_cast<int>(rgb->getRowStride()), height, PixelFormatOf(channelOrder()),
                      turboFlags()) != 0) {
        *result = nullptr;
        error = "Decompression of JPEG input failed.  tjGetErrorStr():\"" + ErrorOf(decompressHandle) + "\"";
        return false;
    }
    *result = rgb.release();
    return true;
}
