#pragma once
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "CommonLibrary/audioVideo/hxv/HxvFileHeader.h"
#include "CommonLibrary/audioVideo/hxv/HxvFrameHeader.h"

// Reads a video file's frames once from the first to the last, in large
// sequential reads: no positioning, no frame objects, one buffer for the
// picture bytes. A frame is taken as the navigator takes it when it walks
// the file (a header that checks, its data no longer than the navigator
// accepts and inside the file); the first frame that is not ends the file.
// For a whole pass over a file, as a check of a split's parts does.
class HxvFrameReader {
public:
    HxvFrameReader();
    HxvFrameReader(const HxvFrameReader&) = delete;
    HxvFrameReader& operator=(const HxvFrameReader&) = delete;

    // Opens the file and reads its header; false when it cannot (or when
    // this reader has opened a file already). The frames are read from
    // firstFrame on when it is given (a file position), else from where the
    // header says the frames begin.
    bool open(const std::string& path, uint64_t firstFrame = 0);
    // The next frame: its time and its picture bytes (valid until the next
    // call). False at the end of the frames.
    bool next(double* epochTime, const uint8_t** data, uint32_t* length);
    // The header of the frame next() handed out last, and where it stands in
    // the file (its header's first byte).
    const HxvFrameHeader& frameHeader() const { return frame_; }
    uint64_t framePosition() const { return framePosition_; }
    const HxvFileHeader& fileHeader() const { return header_; }

private:
    std::unique_ptr<char[]> streamBuffer_;
    std::ifstream in_;
    HxvFileHeader header_;
    uint64_t fileSize_ = 0;
    uint64_t position_ = 0;
    uint64_t framePosition_ = 0;
    HxvFrameHeader frame_{&header_};
    std::vector<uint8_t> picture_;
};
