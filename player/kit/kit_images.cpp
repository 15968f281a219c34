/*
 * Turns encoded picture bytes into canvas images; the lookup by name fetches the bytes and hands
 * them to the same decoder.
 */
#include "player/kit/kit_images.h"

#include <QImage>
#include <vector>

#include "platform/gui/painter_canvas.h"
#include "player/kit/KelVorakResourceArchive.h"

std::shared_ptr<const plat::gui::CanvasImage> LoadImageFromBytes(const uint8_t* bytes, size_t length) {
    // QImage is given the length as an int, so a longer buffer is turned away before the cast
    // could spoil it.
    if (!bytes || length == 0 || length > static_cast<size_t>(INT32_MAX)) return nullptr;
    QImage image;
    if (!image.loadFromData(bytes, static_cast<int>(length)) || image.isNull()) return nullptr;
    return std::make_shared<plat::gui::QtCanvasImage>(std::move(image));
}

std::shared_ptr<const plat::gui::CanvasImage> LoadArchiveImage(const std::string& name) {
    if (name.empty()) return nullptr;
    std::vector<uint8_t> bytes;
    if (!KelVorakResourceArchiveSingleton::getInstance()->getResource(name, &bytes)) return nullptr;
    return LoadImageFromBytes(bytes.data(), bytes.size());
}
