#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/gui/canvas.h"

// Pictures of the kit: decoded from bytes in memory (any format the image
// library reads; the skins are PNG with alpha), or asked of the program's
// resource archive by name. Null on any failure. A picture keeps its own
// copy of the pixels, so the caller may free the bytes at once.
std::shared_ptr<const plat::gui::CanvasImage> LoadImageFromBytes(const uint8_t* bytes, size_t length);
std::shared_ptr<const plat::gui::CanvasImage> LoadArchiveImage(const std::string& name);
