#pragma once
#include <QImage>
#include <cstdint>
#include <memory>
#include <string>

// Frames of the exporter's video files as pictures, for the program's
// windows (a preview of a frame, a snapshot saved in another format). The
// export itself passes the JPEG bytes through and never calls these.

// The frame decoded into a picture (plat::gui::LoadImageFromMemory), or
// nullptr for bytes that are not a whole picture.
std::unique_ptr<QImage> LoadImageFromMemory(const uint8_t* bytes, uint32_t size);

// Encodes image with the encoder of GetEncoderClsidByMimeType's index
// (quality 80 where the format has one) into buffer. Returns the bytes
// written; 0, with buffer untouched, when the encoding fails or needs more
// than capacity bytes.
uint32_t SaveImageToMemory(const QImage& image, uint8_t* buffer, uint32_t capacity, int encoderIndex);

// The index of the encoder whose MIME type equals mimeType exactly
// (plat::gui::GetImageEncoderClsid), or -1; encoderName, when given,
// receives the format's name for that index ("" for none).
int GetEncoderClsidByMimeType(std::string* encoderName, const std::string& mimeType);
