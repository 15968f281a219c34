#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "recorder/engine/video/HxvFrameHeaderRecord.h"

// Reads a video file back the way its consumers do: header text up to the
// zero byte, the zero word, then the frame chain. Independent of the writer.
struct HxvTestFile {
    std::string headerText;
    uint32_t zeroWord = 0xFFFFFFFF;
    struct Frame {
        HxvFrameHeaderRecord header;
        std::vector<uint8_t> rawHeader;
        std::vector<uint8_t> data;
    };
    std::vector<Frame> frames;
    // Bytes left after the last complete frame (a torn tail).
    size_t trailingBytes = 0;
};

// False when the file cannot be read or its layout is broken.
bool ReadHxvTestFile(const std::string& path, HxvTestFile* out, std::string* why);
