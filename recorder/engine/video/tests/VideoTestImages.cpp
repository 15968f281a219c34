/*
 * Makes the pictures the video tests feed in and checks the pictures that come out. The quadrant
 * builders take their colours from one table through the same split of the picture, and
 * QuadrantMismatch compares against that table, so the formats can be judged alike. JPEG images
 * are made and decoded with TurboJPEG, each call with a handle of its own, so no state passes from
 * one call to the next.
 */
#include "recorder/engine/video/tests/VideoTestImages.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <turbojpeg.h>

using std::size_t;

std::vector<uint8_t> MakeJpeg(int width, int height, int shade, int quality) {
    std::vector<uint8_t> bgrx(static_cast<size_t>(width) * height * 4);
    // Each pixel has one value in all four bytes, a grey ramp that wraps: with shade 7, pixel 0 is
    // 7 and pixel 249 is 0 again.
    for (size_t i = 0; i < bgrx.size(); ++i) bgrx[i] = static_cast<uint8_t>((i / 4 + shade) & 0xFF);
    tjhandle tj = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // Given a null pointer, TurboJPEG allocates the output itself, so it is copied out and then
    // released with tjFree. The 0 after the width means rows without padding.
    tjCompress2(tj, bgrx.data(), width, 0, height, TJPF_BGRX, &jpeg, &size, TJSAMP_444, quality, 0);
    std::vector<uint8_t> out(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(tj);
    return out;
}

bool DecodeJpeg(const std::vector<uint8_t>& jpeg, int* width, int* height, std::vector<uint8_t>* rgb) {
    tjhandle tj = tjInitDecompress();
    int subsampling = 0, colourspace = 0;
    // The header must be read first, since it gives the size of the pixel buffer. If only the
    // later decoding fails, the size and a buffer are already set although the result is false.
    bool ok = tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), width, height, &subsampling, &colourspace) == 0;
    if (ok) {
        rgb->assign(static_cast<size_t>(*width) * *height * 3, 0);
        ok = tjDecompress2(tj, jpeg.data(), jpeg.size(), rgb->data(), *width, 0, *height, TJPF_RGB, 0) == 0;
    }
    tjDestroy(tj);
    return ok;
}

namespace {

// Any two of these differ by 200 in at least one channel, far more than the default tolerance of
// 40, so no quadrant passes for another.
constexpr QuadrantRgb kQuadrants[4] = {{220, 20, 20}, {20, 200, 20}, {20, 20, 220}, {220, 220, 20}};

// For 64 x 48, the point (40, 30) gives 2 for the lower half and 1 for the right half: quadrant 3.
int QuadrantAt(int x, int y, int width, int height) { return (y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1); }

// The limits come before the cast, which would otherwise wrap 260 to 4.
uint8_t Clamp(double v) { return static_cast<uint8_t>(std::lround(std::fmin(255.0, std::fmax(0.0, v)))); }

// BT.601, video range, as cameras deliver it.
void ToYuv(const QuadrantRgb& c, uint8_t* y, uint8_t* u, uint8_t* v) {
    *y = Clamp(16.0 + (65.481 * c.r + 128.553 * c.g + 24.966 * c.b) / 255.0);
    *u = Clamp(128.0 + (-37.797 * c.r - 74.203 * c.g + 112.0 * c.b) / 255.0);
    *v = Clamp(128.0 + (112.0 * c.r - 93.786 * c.g - 18.214 * c.b) / 255.0);
}

}  // namespace

QuadrantRgb QuadrantColour(int quadrant) { return kQuadrants[quadrant & 3]; }

std::vector<uint8_t> QuadrantBgrx(int width, int height) {
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const QuadrantRgb c = kQuadrants[QuadrantAt(x, y, width, height)];
            uint8_t* p = out.data() + (static_cast<size_t>(y) * width + x) * 4;
            p[0] = static_cast<uint8_t>(c.b);
            p[1] = static_cast<uint8_t>(c.g);
            p[2] = static_cast<uint8_t>(c.r);
            p[3] = 0;
        }
    return out;
}

std::vector<uint8_t> QuadrantRgb24Bitmap(int width, int height) {
    // Rounds up to a multiple of 4: width 2 gives (6 + 3) / 4 * 4 = 8, width 64 stays at 192.
    const size_t row = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
    std::vector<uint8_t> out(row * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const QuadrantRgb c = kQuadrants[QuadrantAt(x, y, width, height)];
            uint8_t* p = out.data() + static_cast<size_t>(height - 1 - y) * row + static_cast<size_t>(x) * 3;
            p[0] = static_cast<uint8_t>(c.b);
            p[1] = static_cast<uint8_t>(c.g);
            p[2] = static_cast<uint8_t>(c.r);
        }
    return out;
}

std::vector<uint8_t> QuadrantYuy2(int width, int height) {
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * 2);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; x += 2) {
            uint8_t luma = 0, u = 0, v = 0;
            // The pair takes the colour of its left pixel; with an odd width the last pair would
            // run past its row. Red (220, 20, 20) becomes Y 85, U 98, V 216.
            ToYuv(kQuadrants[QuadrantAt(x, y, width, height)], &luma, &u, &v);
            uint8_t* p = out.data() + (static_cast<size_t>(y) * width + x) * 2;
            p[0] = luma;
            p[1] = u;
            p[2] = luma;
            p[3] = v;
        }
    return out;
}

std::vector<uint8_t> QuadrantI420(int width, int height) {
    const size_t lumaBytes = static_cast<size_t>(width) * height;
    const int cw = width / 2, ch = height / 2;
    std::vector<uint8_t> out(lumaBytes + 2 * static_cast<size_t>(cw) * ch);
    uint8_t* uPlane = out.data() + lumaBytes;
    uint8_t* vPlane = uPlane + static_cast<size_t>(cw) * ch;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t luma = 0, u = 0, v = 0;
            ToYuv(kQuadrants[QuadrantAt(x, y, width, height)], &luma, &u, &v);
            out[static_cast<size_t>(y) * width + x] = luma;
            // One chroma sample stands for 2 x 2 pixels and is taken from the upper left one
            // without averaging. For width 64, x 10 and y 4 go to index 2 * 32 + 5 = 69.
            if (x % 2 == 0 && y % 2 == 0) {
                uPlane[static_cast<size_t>(y / 2) * cw + x / 2] = u;
                vPlane[static_cast<size_t>(y / 2) * cw + x / 2] = v;
            }
        }
    return out;
}

std::vector<uint8_t> QuadrantJpeg(int width, int height, int quality) {
    const std::vector<uint8_t> bgrx = QuadrantBgrx(width, height);
    tjhandle tj = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(tj, bgrx.data(), width, 0, height, TJPF_BGRX, &jpeg, &size, TJSAMP_420, quality, 0);
    std::vector<uint8_t> out(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(tj);
    return out;
}

std::string QuadrantMismatch(int width, int height, const std::function<QuadrantRgb(int x, int y)>& pixel,
                             int tolerance) {
    static const char* const kNames[4] = {"top left", "top right", "bottom left", "bottom right"};
    std::string problems;
    for (int q = 0; q < 4; ++q) {
        // For 64 x 48 the points are x 16 or 48 and y 12 or 36, away from the borders between
        // colours, where JPEG and halved chroma blend neighbours.
        const int x = (q % 2 == 0 ? width / 4 : width * 3 / 4), y = (q < 2 ? height / 4 : height * 3 / 4);
        const QuadrantRgb want = kQuadrants[q], seen = pixel(x, y);
        if (std::abs(want.r - seen.r) > tolerance || std::abs(want.g - seen.g) > tolerance ||
            std::abs(want.b - seen.b) > tolerance) {
            problems += std::string(problems.empty() ? "" : "; ") + kNames[q] + " shows (" + std::to_string(seen.r) +
                        ", " + std::to_string(seen.g) + ", " + std::to_string(seen.b) + "), not (" +
                        std::to_string(want.r) + ", " + std::to_string(want.g) + ", " + std::to_string(want.b) + ")";
        }
    }
    return problems;
}
