#pragma once
#include <QImage>
#include <cstdint>
#include <string>
#include <vector>

// JPEG pictures to and from Qt images through the media library's TurboJPEG
// codec. Each call makes its own codec, so any thread may call them.

// A 24-bit picture; a null image (and the reason in why) when the bytes are
// not a JPEG image.
QImage DecodeJpegPicture(const uint8_t* data, size_t length, std::string* why = nullptr);
// JPEG bytes of the picture at quality 1..100 (4:4:4); empty on failure.
std::vector<uint8_t> EncodeJpegPicture(const QImage& picture, int quality, std::string* why = nullptr);
