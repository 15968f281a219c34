/*
 * Converts between QImage and JPEG bytes by way of the media library's image buffers. Both
 * directions copy the input into a library image, run a codec made for that call, take ownership
 * of what it returns and copy the result out. Failures give an empty result, with the reason in
 * why if the caller passed one.
 */
#include "recorder/app/JpegPictures.h"

#include <cstring>
#include <memory>

#include "CommonLibrary/audioVideo/CompressedImage.h"
#include "CommonLibrary/audioVideo/RgbImage.h"
#include "CommonLibrary/audioVideo/hxv/JpegImageCompressor.h"

QImage DecodeJpegPicture(const uint8_t* data, size_t length, std::string* why) {
    std::string reason;
    // The upper limit keeps the casts to uint32_t below from cutting off the length.
    if (!data || length == 0 || length > 0xFFFFFFFFu) {
        if (why) *why = "no JPEG bytes";
        return QImage();
    }
    CompressedImage source(0, 0, static_cast<uint32_t>(length), "JPEG");
    if (!source.allocateBuffer()) {
        if (why) *why = "out of memory";
        return QImage();
    }
    std::memcpy(source.getData(), data, length);
    source.setBytesUsed(static_cast<uint32_t>(length));
    JpegImageCompressor codec(90, 0, 0);
    Image* decoded = nullptr;
    if (!codec.decompress(&source, &decoded, &reason) || !decoded) {
        if (why) *why = reason;
        return QImage();
    }
    // The codec hands over a raw pointer; owning it here frees it on return.
    std::unique_ptr<Image> owned(decoded);
    auto* rgb = static_cast<RgbImage*>(decoded);
    // This QImage only borrows the decoded pixels, and the row stride tells it where each line
    // starts. The deep copy in the return is needed because owned frees the buffer when the
    // function ends.
    const QImage view(rgb->getData(), static_cast<int>(rgb->getWidth()), static_cast<int>(rgb->getHeight()),
                      static_cast<qsizetype>(rgb->getRowStride()), QImage::Format_RGB888);
    return view.copy();
}

std::vector<uint8_t> EncodeJpegPicture(const QImage& picture, int quality, std::string* why) {
    if (picture.isNull()) {
        if (why) *why = "no picture";
        return {};
    }
    const QImage rgb888 = picture.convertToFormat(QImage::Format_RGB888);
    RgbImage source(static_cast<uint32_t>(rgb888.width()), static_cast<uint32_t>(rgb888.height()));
    if (!source.allocateBuffer()) {
        if (why) *why = "out of memory";
        return {};
    }
    const size_t row = static_cast<size_t>(rgb888.width()) * 3;
    // Rows are copied one at a time because the two strides may differ: QImage pads lines to 4
    // bytes, so a picture 5 pixels wide has 15 bytes of pixels in a 16-byte line.
    for (int y = 0; y < rgb888.height(); ++y) {
        std::memcpy(source.getData() + static_cast<size_t>(y) * source.getRowStride(), rgb888.constScanLine(y), row);
    }
    source.setBytesUsed(source.getBufferSize());
    JpegImageCompressor codec(quality, 0, 0);
    Image* encoded = nullptr;
    std::string reason;
    if (!codec.compress(&source, &encoded, &reason) || !encoded) {
        if (why) *why = reason;
        return {};
    }
    std::unique_ptr<Image> owned(encoded);
    return std::vector<uint8_t>(encoded->getData(), encoded->getData() + encoded->getBytesUsed());
}
