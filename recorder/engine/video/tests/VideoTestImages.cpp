#include "recorder/engine/video/tests/VideoTestImages.h"

#include <cstddef>
#include <turbojpeg.h>

using std::size_t;

std::vector<uint8_t> MakeJpeg(int width, int height, int shade, int quality) {
    std::vector<uint8_t> bgrx(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < bgrx.size(); ++i) bgrx[i] = static_cast<uint8_t>((i / 4 + shade) & 0xFF);
    tjhandle tj = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(tj, bgrx.data(), width, 0, height, TJPF_BGRX, &jpeg, &size, TJSAMP_444, quality, 0);
    std::vector<uint8_t> out(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(tj);
    return out;
}

bool DecodeJpeg(const std::vector<uint8_t>& jpeg, int* width, int* height, std::vector<uint8_t>* rgb) {
    tjhandle tj = tjInitDecompress();
    int subsampling = 0, colourspace = 0;
    bool ok = tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), width, height, &subsampling, &colourspace) == 0;
    if (ok) {
        rgb->assign(static_cast<size_t>(*width) * *height * 3, 0);
        ok = tjDecompress2(tj, jpeg.data(), jpeg.size(), rgb->data(), *width, 0, *height, TJPF_RGB, 0) == 0;
    }
    tjDestroy(tj);
    return ok;
}
