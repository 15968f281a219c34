#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Small JPEG pictures and a decoder for the video path tests (TurboJPEG).
std::vector<uint8_t> MakeJpeg(int width, int height, int shade, int quality = 80);
// Decodes to RGB; false when the bytes are not a JPEG image.
bool DecodeJpeg(const std::vector<uint8_t>& jpeg, int* width, int* height, std::vector<uint8_t>* rgb);

// A picture of four solid areas, so that swapped or mixed-up colour
// channels and a picture upside down show: red at the top left, green at
// the top right, blue at the bottom left, yellow at the bottom right. Width
// and height even. Made in each form a camera, the recorder or a file hands
// it on in.
struct QuadrantRgb {
    int r = 0, g = 0, b = 0;
};
// Quadrant 0..3: top left, top right, bottom left, bottom right.
QuadrantRgb QuadrantColour(int quadrant);
// Top-down blue, green, red, unused (the recorder's display picture).
std::vector<uint8_t> QuadrantBgrx(int width, int height);
// A 24-bit bitmap: rows bottom-up of blue, green, red, each padded to 4 bytes.
std::vector<uint8_t> QuadrantRgb24Bitmap(int width, int height);
// Y, U, Y, V per two pixels (BT.601, video range).
std::vector<uint8_t> QuadrantYuy2(int width, int height);
// Planes Y, U, V, the chroma at half width and height (BT.601, video range).
std::vector<uint8_t> QuadrantI420(int width, int height);
std::vector<uint8_t> QuadrantJpeg(int width, int height, int quality = 90);
// Where a picture shown over width x height pixels does not show the
// quadrants: each quadrant's middle is read through pixel(x, y) and compared
// with its colour. "" when all four are within tolerance per channel, else
// what was seen.
std::string QuadrantMismatch(int width, int height, const std::function<QuadrantRgb(int x, int y)>& pixel,
                             int tolerance = 40);
