#include "CommonLibrary/audioVideo/tests/Mp3Fixtures.h"

#include <cstring>

namespace mediatest {

std::string NumberedFrames(uint32_t count, uint32_t firstNumber) {
    std::string out(static_cast<size_t>(count) * kFrameBytes, '\0');
    for (uint32_t f = 0; f < count; ++f) {
        char* frame = out.data() + static_cast<size_t>(f) * kFrameBytes;
        std::memcpy(frame, kFrameHeader, 4);
        const uint32_t number = firstNumber + f;
        std::memcpy(frame + 4, &number, 4);
    }
    return out;
}

std::string FrameNumbers(const std::string& bytes) {
    std::string out;
    for (size_t at = 0; at + kFrameBytes <= bytes.size(); at += kFrameBytes) {
        uint32_t number = 0;
        std::memcpy(&number, bytes.data() + at + 4, 4);
        out += std::to_string(number) + ",";
    }
    return out;
}

void StampFrame(std::string* bytes, uint32_t index, double time) {
    char* frame = bytes->data() + static_cast<size_t>(index) * kFrameBytes;
    frame[2] = static_cast<char>(frame[2] | 0x01);
    char* tail = frame + kFrameBytes - 10;
    tail[0] = 'V';
    std::memcpy(tail + 1, &time, 8);
    tail[9] = 'T';
}

}  // namespace mediatest
