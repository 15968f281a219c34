#include "export/exporter/gui/FrameImages.h"

#include <QBuffer>
#include <QImageWriter>
#include <cstring>

#include "CommonLibrary/audioVideo/CompressedImage.h"
#include "CommonLibrary/audioVideo/RgbImage.h"
#include "CommonLibrary/audioVideo/hxv/JpegImageCompressor.h"
#include "platform/gui/controls/image_utilities.h"

namespace {
// The formats of plat::gui::GetImageEncoderIndex's encoders, in its order.
constexpr const char* kFormats[] = {"bmp", "jpeg", "png"};
constexpr int kQuality = 80;
}  // namespace

std::unique_ptr<QImage> LoadImageFromMemory(const uint8_t* bytes, uint32_t size) {
    if (!bytes || size == 0) return nullptr;
    CompressedImage frame(0, 0, size, "JPEG");
    if (!frame.allocateBuffer()) return nullptr;
    std::memcpy(frame.getData(), bytes, size);
    frame.setBytesUsed(size);
    JpegImageCompressor decoder(kQuality, 0, 0);
    Image* decoded = nullptr;
    if (!decoder.decompress(&frame, &decoded, nullptr) || !decoded) return nullptr;
    std::unique_ptr<Image> owned(decoded);
    auto* rgb = dynamic_cast<RgbImage*>(decoded);
    if (!rgb || rgb->getWidth() == 0 || rgb->getHeight() == 0) return nullptr;
    auto image = std::make_unique<QImage>(static_cast<int>(rgb->getWidth()), static_cast<int>(rgb->getHeight()),
                                          QImage::Format_RGB888);
    if (image->isNull()) return nullptr;
    const size_t rowBytes = size_t{rgb->getWidth()} * 3;
    for (uint32_t y = 0; y < rgb->getHeight(); ++y)
        std::memcpy(image->scanLine(static_cast<int>(y)), rgb->getData() + size_t{y} * rgb->getRowStride(), rowBytes);
    return image;
}

uint32_t SaveImageToMemory(const QImage& image, uint8_t* buffer, uint32_t capacity, int encoderIndex) {
    if (!buffer || image.isNull() || encoderIndex < 0 || encoderIndex >= static_cast<int>(std::size(kFormats)))
        return 0;
    QByteArray encoded;
    QBuffer device(&encoded);
    device.open(QIODevice::WriteOnly);
    QImageWriter writer(&device, kFormats[encoderIndex]);
    writer.setQuality(kQuality);
    if (!writer.write(image) || encoded.isEmpty() || static_cast<uint64_t>(encoded.size()) > capacity) return 0;
    std::memcpy(buffer, encoded.constData(), static_cast<size_t>(encoded.size()));
    return static_cast<uint32_t>(encoded.size());
}

int GetEncoderClsidByMimeType(std::string* encoderName, const std::string& mimeType) {
    const int index = plat::gui::GetImageEncoderIndex(mimeType);
    if (encoderName) *encoderName = index >= 0 ? kFormats[index] : "";
    return index;
}
