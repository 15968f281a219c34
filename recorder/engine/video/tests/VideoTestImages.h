#pragma once
#include <cstdint>
#include <vector>

// Small JPEG pictures and a decoder for the video path tests (TurboJPEG).
std::vector<uint8_t> MakeJpeg(int width, int height, int shade, int quality = 80);
// Decodes to RGB; false when the bytes are not a JPEG image.
bool DecodeJpeg(const std::vector<uint8_t>& jpeg, int* width, int* height, std::vector<uint8_t>* rgb);
