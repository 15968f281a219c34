/*
 * Turns captured MJPG, YUY2, I420 or RGB frames into one 32-bit display picture, which
 * CompressDisplayImage can encode as JPEG. InitializeVideoConversion has to come first, because it
 * sets the size and allocates the buffers the conversions write to. The MJPG path also hands back
 * the captured JPEG itself, so that it need not be encoded again. The turbojpeg handles are
 * created on first use and kept until the destructor.
 */
#include "recorder/engine/video/VideoFrameConverter.h"

#include <algorithm>
#include <cstring>
#include <libyuv/convert_argb.h>
#include <turbojpeg.h>

#include "CommonLibrary/IAmLoggable.h"
#include "CommonLibrary/LogTypes.h"
#include "CommonLibrary/TextHelpers.h"
#include "platform/fmt/c_format.h"

namespace {
constexpr int32_t kMarkerSearchBytes = 1000;
const uint8_t kJpegStart[4] = {0xFF, 0xD8, 0xFF, 0xE0};

// Undoes MakeFourCC, lowest byte first: 0x47504A4D reads "MJPG". The fifth byte ends the string.
std::string CodeText(uint32_t code) {
    char text[5] = {static_cast<char>(code & 0xFF), static_cast<char>((code >> 8) & 0xFF),
                    static_cast<char>((code >> 16) & 0xFF), static_cast<char>((code >> 24) & 0xFF), 0};
    return text;
}

// Rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes 16.
size_t RgbRowBytes(int32_t width) { return ((static_cast<size_t>(width) * 3 + 3) / 4) * 4; }
}  // namespace

VideoFrameConverter::VideoFrameConverter(IAmLoggable* log) : log_(log) {}

VideoFrameConverter::~VideoFrameConverter() {
    if (compressor_) tjDestroy(compressor_);
    if (decompressor_) tjDestroy(decompressor_);
}

void VideoFrameConverter::LogError(const char* text) {
    if (log_) log_->Log(text, LogTypeError);
}

void VideoFrameConverter::InitializeVideoConversion(const BITMAPINFOHEADER& format) {
    format_ = format;
    // The header's sizes are signed; the buffer sizes below need them positive.
    width_ = std::abs(format.biWidth);
    height_ = std::abs(format.biHeight);
    const size_t pixels = static_cast<size_t>(width_) * static_cast<size_t>(height_);
    input_.clear();
    const char* type = nullptr;
    switch (format.biCompression) {
        case kFourCC_YUY2: type = "YUY2"; break;
        case kFourCC_I420: type = "I420"; break;
        case kFourCC_MJPG: type = "MJPG"; break;
        case kBI_RGB:
            type = "RGB";
            // Rows are flipped into this picture before conversion.
            input_.assign(RgbRowBytes(width_) * static_cast<size_t>(height_), 0);
            break;
        default: break;
    }
    if (log_) {
        if (type)
            log_->Log(plat::Format(" * InitializeVideoConversion, input type '%s'", type));
        else
            log_->Log(plat::Format("***ERROR: InitializeVideoConversion, input type '%s' not currently supported.",
                                   CodeText(format.biCompression).c_str()),
                      LogTypeError);
    }
    // Four bytes a pixel, so 640x480 takes 1228800 bytes. This is done for an unsupported type
    // too, after the error is logged.
    display_.assign(pixels * 4, 0);
    // An empty buffer makes EnsureCompressor size it again for the new picture.
    jpeg_.clear();
}

uint32_t VideoFrameConverter::ExpectedFrameBytes() const {
    return static_cast<uint32_t>(
        plat::video::FrameBytes(format_.biCompression, width_, height_));  // 24-bit RGB only
}

bool VideoFrameConverter::FrameFits(uint32_t length) const {
    const uint32_t expected = ExpectedFrameBytes();
    // An expected size of 0 means that the format has no fixed frame size, so any frame with data
    // passes; otherwise the length must match exactly.
    return expected == 0 ? length > 0 : length == expected;
}

bool VideoFrameConverter::ProcessCapturedImage_MJPG(const uint8_t* frame, uint32_t length, const uint8_t** jpeg,
                                                    uint32_t* jpegLength) {
    if (firstFrame_ && log_)
        log_->Log(plat::Format(" * ProcessCapturedImage_MJPG, compression=%s", CodeText(format_.biCompression).c_str()));
    const int32_t searched = static_cast<int32_t>(std::min<uint32_t>(length, kMarkerSearchBytes));
    // Bytes ahead of the marker are skipped: a match at 12 starts the image 12 bytes in and
    // shortens it by 12. With no match, or one at 0, the frame is taken from its beginning.
    const int32_t found = FindBytes(frame, searched, kJpegStart, 4, false);
    const uint32_t start = found > 0 ? static_cast<uint32_t>(found) : 0;
    const uint8_t* image = frame + start;
    const uint32_t imageLength = length - start;
    if (!decompressor_) decompressor_ = tjInitDecompress();
    if (!decompressor_) {
        LogError("*** ERROR: ProcessCapturedImage_MJPG, Cannot initialize jpeg decompressor!");
        return false;
    }
    int w = 0, h = 0, subsampling = 0, colourspace = 0;
    // The header is read first because the decompression below writes into a buffer sized for the
    // format, not for the image.
    if (tjDecompressHeader3(decompressor_, image, imageLength, &w, &h, &subsampling, &colourspace) != 0) {
        LogError("*** ERROR: ProcessCapturedImage_MJPG, Decompress jpeg header from captured image!");
        return false;
    }
    // A picture of another size than the format would not fit the display picture.
    if (w != width_ || h != height_) {
        LogError(plat::Format("*** ERROR: ProcessCapturedImage_MJPG, image is %dx%d, the format %dx%d", w, h, width_,
                              height_).c_str());
        return false;
    }
    // BGRX is the same byte order in memory as libyuv's ARGB, so the display picture looks alike
    // whichever path filled it.
    if (tjDecompress2(decompressor_, image, imageLength, display_.data(), width_, width_ * 4, height_, TJPF_BGRX, 0) !=
        0) {
        LogError("*** ERROR: ProcessCapturedImage_MJPG, Decompress jpeg buffer to BGR buffer failed!");
        return false;
    }
    if (firstFrame_ && log_)
        log_->Log(plat::Format(" * ProcessCapturedImage_MJPG, Jpeg Decompress width=%d, height=%d, result = %d, "
                               "aviOutEnabled=%s",
                               w, h, -1, "FALSE"));
    // Cleared on success, so the first-frame log lines come again until a frame gets through. The
    // JPEG returned is not a copy: it points into the caller's frame and lasts only as long as
    // that does.
    firstFrame_ = false;
    *jpeg = image;
    *jpegLength = imageLength;
    return true;
}

// Takes no length, so the caller must have matched the frame to the format beforehand. YUY2 packs
// a pixel into 2 bytes: at width 640 a row goes from 1280 bytes to 2560.
bool VideoFrameConverter::ConvertYUY2(const uint8_t* frame) {
    const int rc = libyuv::YUY2ToARGB(frame, width_ * 2, display_.data(), width_ * 4, width_, height_);
    if (rc != 0) {
        LogError(plat::Format("***ERROR: ProcessCapturedImage_YUY2, Failed. libyuv::YUY2ToARGB result = %d", rc).c_str());
        return false;
    }
    return true;
}

bool VideoFrameConverter::ConvertI420(const uint8_t* frame) {
    // The chroma planes have half the width and height, rounded up. At 640x480 the stride is 320,
    // u starts at 307200 and v 76800 bytes later, at 384000.
    const int chromaStride = (width_ + 1) / 2;
    const uint8_t* y = frame;
    const uint8_t* u = y + static_cast<size_t>(width_) * height_;
    const uint8_t* v = u + static_cast<size_t>(chromaStride) * ((height_ + 1) / 2);
    const int rc = libyuv::I420ToARGB(y, width_, u, chromaStride, v, chromaStride, display_.data(), width_ * 4, width_,
                                      height_);
    if (rc != 0) {
        LogError(plat::Format("***ERROR: ProcessCapturedImage_I420, Failed. libyuv::I420ToARGB result = %d", rc).c_str());
        return false;
    }
    return true;
}

bool VideoFrameConverter::ConvertRGBToBMPBuffer(const uint8_t* frame, int32_t width, int32_t height, uint8_t* target,
                                                size_t targetSize) {
    if (!frame || !target || width <= 0 || height <= 0) return false;
    const size_t row = RgbRowBytes(width);
    // Only the target's size is checked here; the caller answers for the frame holding height
    // padded rows, as ConvertRGB does with its length test.
    if (targetSize < row * static_cast<size_t>(height)) return false;
    std::memset(target, 0, targetSize);
    // Reverses the row order, padding included: with 480 rows, target row 0 comes from source row
    // 479. The copy needs two separate buffers.
    for (int32_t r = 0; r < height; ++r)
        std::memcpy(target + static_cast<size_t>(r) * row, frame + static_cast<size_t>(height - 1 - r) * row, row);
    return true;
}

bool VideoFrameConverter::ConvertRGB(const uint8_t* frame, uint32_t length) {
    // The length is tested first, so a short frame is refused before the flip reads it. input_ has
    // room only after initialization for RGB; with another format it is empty and the flip refuses
    // it.
    if (length < ExpectedFrameBytes() ||
        !ConvertRGBToBMPBuffer(frame, width_, height_, input_.data(), input_.size())) {
        LogError("*** ERROR: ConvertRGBToBMPBuffer(), failed to convert buffer");
        return false;
    }
    const int rc = libyuv::RGB24ToARGB(input_.data(), static_cast<int>(RgbRowBytes(width_)), display_.data(),
                                       width_ * 4, width_, height_);
    if (rc != 0) {
        LogError(plat::Format("***ERROR: ProcessCapturedImage_RGB, Failed. libyuv::RGB24ToARGB result = %d", rc).c_str());
        return false;
    }
    return true;
}

bool VideoFrameConverter::EnsureCompressor() {
    if (jpeg_.empty()) {
        // tjBufSize gives the worst case for 4:4:4, the subsampling CompressDisplayImage uses.
        // Since that call forbids reallocation, the two must be changed together.
        const size_t room = std::max<size_t>(display_.size(), tjBufSize(width_, height_, TJSAMP_444));
        jpeg_.assign(room, 0);
    }
    if (!compressor_) compressor_ = tjInitCompress();
    if (!compressor_) {
        LogError("*** ERROR: Cannot initialize jpeg Compressor!");
        return false;
    }
    return true;
}

bool VideoFrameConverter::CompressDisplayImage(int quality, const uint8_t** jpeg, uint32_t* jpegLength) {
    if (!EnsureCompressor()) return false;
    unsigned char* out = jpeg_.data();
    // Goes in as the room available and comes back as the bytes written.
    unsigned long size = jpeg_.size();
    // The buffer is large enough for any picture of this size: never reallocated.
    if (tjCompress2(compressor_, display_.data(), width_, width_ * 4, height_, TJPF_BGRX, &out, &size, TJSAMP_444,
                    quality, TJFLAG_NOREALLOC) != 0) {
        return false;
    }
    // The JPEG handed out lies in jpeg_, so the next compression overwrites it and a new
    // initialization invalidates it.
    firstFrame_ = false;
    *jpeg = jpeg_.data();
    *jpegLength = static_cast<uint32_t>(size);
    return true;
}

int VideoFrameConverter::JpegQualityFor(int32_t configuredQuality) {
    // Settings up to 9, negative ones included, select the default; 10 to 100 pass unchanged and
    // 250 becomes 100.
    if (configuredQuality <= 9) return kDefaultJpegQuality;
    return std::min(configuredQuality, 100);
}
