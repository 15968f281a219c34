// tamberlo-oldhxv --out <file> --start <epoch seconds> [--frames N] [--step-ms MS]
//                 [--bytes B] [--damage overlong-last|cut-header]
// Writes a video file of the older .hxv layout: a 40-byte bitmap information
// header (320x240, MJPG), then N frames (default 10), each a 29-byte header
// (kind 1, data length, 0, the header's own offset, the frame's local time
// as a SYSTEMTIME) and B bytes of data (default 100) whose every byte is the
// frame's number (from 1, modulo 256). The first frame is at the start time,
// each further one MS milliseconds later (default 1000). Damage for tests:
// overlong-last makes the last frame's length run past the end of the file;
// cut-header ends the file in the middle of a frame header.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

void Put(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>((value >> (8 * i)) & 0xFF));
}

bool ParseLong(const char* text, long long* out) {
    char* end = nullptr;
    *out = std::strtoll(text, &end, 10);
    return end != text && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
    std::string out, damage;
    long long start = -1, frames = 10, stepMs = 1000, bytes = 100;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        bool ok = true;
        if (arg == "--out") out = argv[i + 1];
        else if (arg == "--damage") damage = argv[i + 1];
        else if (arg == "--start") ok = ParseLong(argv[i + 1], &start);
        else if (arg == "--frames") ok = ParseLong(argv[i + 1], &frames) && frames >= 0 && frames <= 100000;
        else if (arg == "--step-ms") ok = ParseLong(argv[i + 1], &stepMs) && stepMs >= 0;
        else if (arg == "--bytes") ok = ParseLong(argv[i + 1], &bytes) && bytes >= 0 && bytes <= (1 << 24);
        else ok = false;
        if (!ok) {
            std::fprintf(stderr, "tamberlo-oldhxv: bad argument %s\n", argv[i]);
            return 2;
        }
    }
    if (out.empty() || start < 0 || (argc % 2) == 0 ||
        !(damage.empty() || damage == "overlong-last" || damage == "cut-header")) {
        std::fprintf(stderr,
                     "usage: tamberlo-oldhxv --out <file> --start <epoch> [--frames N] [--step-ms MS] [--bytes B]\n"
                     "                       [--damage overlong-last|cut-header]\n");
        return 2;
    }
    std::vector<uint8_t> file;
    // BITMAPINFOHEADER: size, width, height, planes, bit count, compression,
    // image size, resolution, colours.
    Put(file, 40, 4);
    Put(file, 320, 4);
    Put(file, 240, 4);
    Put(file, 1, 2);
    Put(file, 24, 2);
    Put(file, 'M' | 'J' << 8 | 'P' << 16 | 'G' << 24, 4);
    Put(file, 320 * 240 * 3, 4);
    for (int i = 0; i < 4; ++i) Put(file, 0, 4);
    for (long long n = 0; n < frames; ++n) {
        const long long ms = start * 1000 + n * stepMs;
        const time_t seconds = static_cast<time_t>(ms / 1000);
        struct tm local {};
        localtime_r(&seconds, &local);
        const uint32_t offset = static_cast<uint32_t>(file.size());
        const bool last = n + 1 == frames;
        const uint32_t length = static_cast<uint32_t>(bytes) + (last && damage == "overlong-last" ? 1000 : 0);
        file.push_back(1);
        Put(file, length, 4);
        Put(file, 0, 4);
        Put(file, offset, 4);
        for (int field : {local.tm_year + 1900, local.tm_mon + 1, local.tm_wday, local.tm_mday, local.tm_hour,
                          local.tm_min, local.tm_sec, static_cast<int>(ms % 1000)})
            Put(file, static_cast<uint32_t>(field), 2);
        file.insert(file.end(), static_cast<size_t>(bytes), static_cast<uint8_t>((n + 1) & 0xFF));
    }
    if (damage == "cut-header") file.insert(file.end(), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    FILE* f = std::fopen(out.c_str(), "wb");
    if (f == nullptr) {
        std::fprintf(stderr, "tamberlo-oldhxv: cannot write %s\n", out.c_str());
        return 1;
    }
    const bool written = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    return std::fclose(f) == 0 && written ? 0 : 1;
}
