/*
 * Wraps the platform's picture codecs for callers that hold raw bytes: a failed decode comes back
 * as a null pointer and a failed encode as a length of 0, so callers need no knowledge of
 * plat::gui's own results.
 */
#include "export/exporter/gui/FrameImages.h"

#include <cstring>
#include <vector>

#include "platform/gui/image_utilities.h"

namespace {
constexpr int kQuality = 80;
}  // namespace

std::unique_ptr<QImage> LoadImageFromMemory(const uint8_t* bytes, uint32_t size) {
    QImage image = plat::gui::LoadImageFromMemory(bytes, size);
    if (image.isNull()) return nullptr;
    return std::make_unique<QImage>(std::move(image));
}

uint32_t SaveImageToMemory(const QImage& image, uint8_t* buffer, uint32_t capacity, int encoderIndex) {
    const std::vector<plat::gui::ImageEncoder> encoders = plat::gui::ImageEncoders();
    // The index is checked against the encoder list fetched in this call; -1 from a failed MIME
    // lookup ends here.
    if (!buffer || encoderIndex < 0 || encoderIndex >= static_cast<int>(encoders.size())) return 0;
    const std::vector<uint8_t> encoded = plat::gui::EncodeImageToMemory(image, encoders[encoderIndex], kQuality);
    // Checked before the copy, so a too long result is dropped whole, not cut.
    if (encoded.empty() || encoded.size() > capacity) return 0;
    std::memcpy(buffer, encoded.data(), encoded.size());
    return static_cast<uint32_t>(encoded.size());
}

int GetEncoderClsidByMimeType(std::string* encoderName, const std::string& mimeType) {
    plat::gui::ImageEncoder encoder;
    const int index = plat::gui::GetImageEncoderClsid(mimeType, &encoder);
    if (encoderName) *encoderName = index >= 0 ? encoder.format : "";
    return index;
}
